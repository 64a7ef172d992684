#include "mount/archive_tree.h"

namespace btdx::mount {
namespace {

// The tree is served by this program, which compares names as their bytes,
// joins them by "/" and reads no level but ".." as more than a name.
constexpr const format::PathRules& kTreeRules = format::kExactPathRules;

}  // namespace
ArchiveTree::ArchiveTree(const format::Archive& archive, const format::EntryNames& names,
                         const Stamp& stamp, const Options& settings,
                         EntryReader::DamageReport report)
    : archive_(archive), paths_(names, kTreeRules), stamp_(stamp),
      reader_(archive, settings, std::move(report)) {
  ListChildren();
}

// Two passes, counting then placing, so that the lists take one array.
void ArchiveTree::ListChildren() {
  const auto& folders = paths_.folders();
  const auto& files = paths_.files();
  childStart_.assign(folders.size() + 1, 0);
  for (size_t f = 1; f < folders.size(); ++f) ++childStart_[folders[f].parent + 1];
  for (const format::EntryPaths::File& file : files) ++childStart_[file.folder + 1];
  for (size_t f = 1; f < childStart_.size(); ++f) childStart_[f] += childStart_[f - 1];
  children_.resize(childStart_.back());
  std::vector<uint32_t> next(childStart_.begin(), childStart_.end() - 1);
  for (size_t f = 1; f < folders.size(); ++f) {
    children_[next[folders[f].parent]++] = FolderNode(static_cast<uint32_t>(f));
  }
  for (const format::EntryPaths::File& file : files) children_[next[file.folder]++] = FileNode(file.entry);
}

std::optional<uint32_t> ArchiveTree::FolderOf(uint64_t node) const {
  if (node < kTop || node - kTop >= paths_.folders().size()) return std::nullopt;
  return static_cast<uint32_t>(node - kTop);
}

std::optional<uint32_t> ArchiveTree::EntryOf(uint64_t node) const {
  const uint64_t first = FileNode(0);
  if (node < first || node - first >= archive_.entryCount()) return std::nullopt;
  const auto entry = static_cast<uint32_t>(node - first);
  if (paths_.fate(entry) != format::EntryPaths::Fate::kOwner) return std::nullopt;
  return entry;
}

NodeAttributes ArchiveTree::FolderAttributes(uint32_t folder) const {
  return {FolderNode(folder), true, 0, stamp_};
}

NodeAttributes ArchiveTree::FileAttributes(uint32_t entry) const {
  return {FileNode(entry), false, archive_.entry(entry).size, stamp_};
}

std::optional<NodeAttributes> ArchiveTree::Child(uint64_t folder, std::string_view name) const {
  const std::optional<uint32_t> parent = FolderOf(folder);
  if (!parent) return std::nullopt;
  if (const auto child = paths_.ChildFolder(*parent, name)) return FolderAttributes(*child);
  const auto entry = paths_.FileIn(*parent, name);
  if (!entry || paths_.fate(*entry) != format::EntryPaths::Fate::kOwner) return std::nullopt;
  return FileAttributes(*entry);
}

std::optional<NodeAttributes> ArchiveTree::Attributes(uint64_t node) const {
  if (const auto folder = FolderOf(node)) return FolderAttributes(*folder);
  if (const auto entry = EntryOf(node)) return FileAttributes(*entry);
  return std::nullopt;
}

bool ArchiveTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  const std::optional<uint32_t> id = FolderOf(folder);
  if (!id) return false;
  const uint64_t end = childStart_[*id + 1];
  for (uint64_t at = childStart_[*id] + first; at < end; ++at) {
    const uint64_t node = children_[static_cast<size_t>(at)];
    if (const auto child = FolderOf(node)) {
      if (!take(paths_.FolderLevel(*child), {node, true})) break;
    } else {
      const auto entry = static_cast<uint32_t>(node - FileNode(0));
      if (!take(paths_.LeafOf(entry), {node, false})) break;
    }
  }
  return true;
}

bool ArchiveTree::Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) {
  const std::optional<uint32_t> entry = EntryOf(file);
  return entry && reader_.Read(*entry, offset, size, send).ok();
}

}  // namespace btdx::mount
