#include "mount/archive_tree.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace btdx::mount {
namespace {

// The tree is served by this program, which compares names as their bytes,
// joins them by "/" and reads no level but ".." as more than a name.
constexpr const format::PathRules& kTreeRules = format::kExactPathRules;

}  // namespace

struct ArchiveTree::Paths {
  explicit Paths(const format::EntryNames& names) : paths(names, kTreeRules) {}

  format::EntryPaths paths;
  // The children of folder f are children[childStart[f]] up to
  // children[childStart[f + 1]]: its folders, then its files, as nodes.
  std::vector<uint32_t> childStart;
  std::vector<uint64_t> children;
};

ArchiveTree::ArchiveTree(const format::Archive& archive, const format::EntryNames& names,
                         const Stamp& stamp, const Options& settings,
                         EntryReader::DamageReport report)
    : archive_(archive), names_(names), search_(names, kTreeRules), stamp_(stamp),
      inTheBackground_(settings.pathsInTheBackground), reader_(archive, settings, std::move(report)) {}

ArchiveTree::~ArchiveTree() = default;

void ArchiveTree::StartBuilding() const {
  std::call_once(started_, [this] {
    try {
      builder_ = std::jthread([this] { Build(); });
    } catch (const std::system_error&) {
      Build();  // no thread to be had: built here, before this answer
    }
  });
}

const ArchiveTree::Paths* ArchiveTree::Built() const {
  if (inTheBackground_) StartBuilding();
  return built_.load(std::memory_order_acquire);
}

const ArchiveTree::Paths* ArchiveTree::WaitForPaths() const {
  if (inTheBackground_) {
    StartBuilding();
  } else {
    std::call_once(started_, [this] { Build(); });
  }
  if (const Paths* paths = built_.load(std::memory_order_acquire)) return paths;
  std::unique_lock lock(building_);
  done_.wait(lock, [this] { return finished_; });
  return paths_.get();
}

void ArchiveTree::Build() const {
  std::unique_ptr<Paths> built;
  try {
    built = BuildPaths();
  } catch (const std::bad_alloc&) {
    // Without the paths every question about one node is still answered
    // from the names; listings and reads fail.
  }
  {
    const std::lock_guard lock(building_);
    paths_ = std::move(built);
    finished_ = true;
    built_.store(paths_.get(), std::memory_order_release);
  }
  done_.notify_all();
}

// Two passes over the paths, counting then placing, so that the lists take
// one array.
std::unique_ptr<ArchiveTree::Paths> ArchiveTree::BuildPaths() const {
  auto built = std::make_unique<Paths>(names_);
  const auto& folders = built->paths.folders();
  const auto& files = built->paths.files();
  std::vector<uint32_t>& start = built->childStart;
  start.assign(folders.size() + 1, 0);
  for (size_t f = 1; f < folders.size(); ++f) ++start[folders[f].parent + 1];
  for (const format::EntryPaths::File& file : files) ++start[file.folder + 1];
  for (size_t f = 1; f < start.size(); ++f) start[f] += start[f - 1];
  built->children.resize(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t f = 1; f < folders.size(); ++f) {
    built->children[next[folders[f].parent]++] = FolderNode({folders[f].entry, folders[f].levelAt});
  }
  for (const format::EntryPaths::File& file : files) built->children[next[file.folder]++] = FileNode(file.entry);
  return built;
}

std::optional<uint32_t> ArchiveTree::EntryOfNode(uint64_t node) const {
  if (node < kFirstFile || node - kFirstFile >= archive_.entryCount()) return std::nullopt;
  return static_cast<uint32_t>(node - kFirstFile);
}

std::optional<ArchiveTree::FolderName> ArchiveTree::FolderNameOf(uint64_t node) {
  if (node < (uint64_t{1} << 32) + kFirstFile) return std::nullopt;
  const uint64_t named = node - kFirstFile;
  return FolderName{static_cast<uint32_t>(named), static_cast<uint32_t>((named >> 32) - 1)};
}

// Folders are made in the order of the first entries that need them, each
// entry's from the top down: their names stand in the paths in order.
std::optional<uint32_t> ArchiveTree::FolderOf(const Paths& paths, uint64_t node) const {
  if (node == kTop) return 0;
  const std::optional<FolderName> name = FolderNameOf(node);
  if (!name) return std::nullopt;
  const auto& folders = paths.paths.folders();
  const auto before = [](const format::EntryPaths::Folder& folder, const FolderName& key) {
    return folder.entry != key.entry ? folder.entry < key.entry : folder.levelAt < key.levelAt;
  };
  const auto found = std::lower_bound(folders.begin() + 1, folders.end(), *name, before);
  if (found == folders.end() || found->entry != name->entry || found->levelAt != name->levelAt) return std::nullopt;
  return static_cast<uint32_t>(found - folders.begin());
}

std::optional<uint32_t> ArchiveTree::OwnerOf(uint64_t node) const {
  const std::optional<uint32_t> entry = EntryOfNode(node);
  if (!entry) return std::nullopt;
  if (const Paths* paths = Built()) {
    if (paths->paths.fate(*entry) != format::EntryPaths::Fate::kOwner) return std::nullopt;
  } else if (!search_.IsOwner(*entry)) {
    return std::nullopt;
  }
  return entry;
}

NodeAttributes ArchiveTree::FolderAttributes(uint64_t node) const { return {node, true, 0, stamp_}; }

NodeAttributes ArchiveTree::FileAttributes(uint32_t entry) const {
  return {FileNode(entry), false, archive_.entry(entry).size, stamp_};
}

std::optional<NodeAttributes> ArchiveTree::Child(uint64_t folder, std::string_view name) const {
  if (const Paths* built = Built()) {
    const std::optional<uint32_t> parent = FolderOf(*built, folder);
    if (!parent) return std::nullopt;
    const format::EntryPaths& paths = built->paths;
    if (const auto child = paths.ChildFolder(*parent, name)) {
      const format::EntryPaths::Folder& held = paths.folders()[*child];
      return FolderAttributes(FolderNode({held.entry, held.levelAt}));
    }
    const auto entry = paths.FileIn(*parent, name);
    if (!entry || paths.fate(*entry) != format::EntryPaths::Fate::kOwner) return std::nullopt;
    return FileAttributes(*entry);
  }
  std::optional<FolderName> parent;
  if (folder != kTop) {
    parent = FolderNameOf(folder);
    if (!parent) return std::nullopt;
  }
  const format::PathSearch::Found found = search_.Child(parent, name);
  if (found.folder) return FolderAttributes(FolderNode(*found.folder));
  if (found.file) return FileAttributes(*found.file);
  return std::nullopt;
}

std::optional<NodeAttributes> ArchiveTree::Attributes(uint64_t node) const {
  if (node == kTop) return FolderAttributes(kTop);
  if (const std::optional<FolderName> folder = FolderNameOf(node)) {
    const Paths* built = Built();
    const bool known = built ? FolderOf(*built, node).has_value() : search_.IsFolder(*folder);
    if (!known) return std::nullopt;
    return FolderAttributes(node);
  }
  if (const std::optional<uint32_t> entry = OwnerOf(node)) return FileAttributes(*entry);
  return std::nullopt;
}

std::string_view ArchiveTree::LevelOf(const FolderName& folder) const {
  const std::string_view rest = names_.output(folder.entry).substr(folder.levelAt);
  return rest.substr(0, rest.find_first_of("\\/"));
}

bool ArchiveTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  const Paths* built = WaitForPaths();
  if (!built) return false;
  const std::optional<uint32_t> id = FolderOf(*built, folder);
  if (!id) return false;
  const uint64_t end = built->childStart[*id + 1];
  for (uint64_t at = built->childStart[*id] + first; at < end; ++at) {
    const uint64_t node = built->children[static_cast<size_t>(at)];
    if (const std::optional<FolderName> child = FolderNameOf(node)) {
      if (!take(LevelOf(*child), {node, true})) break;
    } else {
      if (!take(built->paths.LeafOf(*EntryOfNode(node)), {node, false})) break;
    }
  }
  return true;
}

// A read waits for the paths: it is long next to building them, where
// finding its owner by every name would be asked again for every part.
bool ArchiveTree::Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) {
  const Paths* built = WaitForPaths();
  const std::optional<uint32_t> entry = EntryOfNode(file);
  if (!built || !entry || built->paths.fate(*entry) != format::EntryPaths::Fate::kOwner) return false;
  return reader_.Read(*entry, offset, size, send).ok();
}

}  // namespace btdx::mount
