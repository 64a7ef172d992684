#include "mount/folder_tree.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/process/program_arguments.h"

namespace btdx::mount {
namespace {

// Whether a link stands at `path` itself: the listing looks through links
// to files, which this tree never follows.
bool IsLink(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  return error || std::filesystem::is_symlink(status);
}

}  // namespace

Result<FolderTree> FolderTree::Make(const std::filesystem::path& path, std::string source, const Stamp& stamp,
                                    const LeftOut& leftOut) {
  FolderTree tree(path, std::move(source), stamp);
  Result<platform::InputFolder> top = platform::InputFolder::OpenTop(path);
  if (!top) return top.error();
  tree.nodes_.push_back(Node{"", 0, true, 0, {}, 0, 0});
  // Depth first, one open folder a level: each folder's children are
  // placed together when it is listed, then its folders are walked.
  struct Open {
    uint32_t index;
    platform::InputFolder folder;
  };
  std::vector<Open> pending;
  pending.push_back({0, std::move(top).value()});
  bool first = true;
  while (!pending.empty()) {
    Open open = std::move(pending.back());
    pending.pop_back();
    Result<std::vector<platform::InputItem>> items = open.folder.List();
    if (!items) {
      if (first) return items.error();
      if (leftOut) leftOut(tree.RelativePath(open.index + kTop), items.error().message);
      continue;
    }
    first = false;
    std::sort(items.value().begin(), items.value().end(),
              [](const platform::InputItem& a, const platform::InputItem& b) { return a.name < b.name; });
    const std::string parentPath = tree.RelativePath(open.index + kTop);
    const auto relative = [&](const std::string& name) { return parentPath.empty() ? name : parentPath + "/" + name; };
    const auto firstChild = static_cast<uint32_t>(tree.nodes_.size());
    for (platform::InputItem& item : items.value()) {
      if (!item.stat) {
        if (leftOut) leftOut(relative(item.name), item.stat.error().message);
        continue;
      }
      const platform::InputKind kind = item.stat->kind;
      const bool link = kind == platform::InputKind::kLinkToFolder ||
                        IsLink(path / platform::PathOfArgument(relative(item.name)));
      if (link) {
        if (leftOut) leftOut(relative(item.name), "a link, which is not followed");
        continue;
      }
      if (kind == platform::InputKind::kSpecial) {
        if (leftOut) leftOut(relative(item.name), "neither a file nor a folder");
        continue;
      }
      const bool folder = kind == platform::InputKind::kFolder;
      tree.nodes_.push_back(Node{std::move(item.name), open.index, folder, folder ? 0 : item.stat->size, item.stat.value(), 0, 0});
    }
    Node& parent = tree.nodes_[open.index];
    parent.firstChild = firstChild;
    parent.children = static_cast<uint32_t>(tree.nodes_.size() - firstChild);
    // Walked in reverse, so that the first folder is listed first.
    for (uint32_t at = static_cast<uint32_t>(tree.nodes_.size()); at-- > firstChild;) {
      if (!tree.nodes_[at].folder) continue;
      Result<platform::InputFolder> child = open.folder.OpenFolder(tree.nodes_[at].name);
      if (!child) {
        if (leftOut) leftOut(relative(tree.nodes_[at].name), child.error().message);
        continue;  // shown as an empty folder
      }
      pending.push_back({at, std::move(child).value()});
    }
  }
  return tree;
}

std::optional<uint32_t> FolderTree::IndexOf(uint64_t node) const {
  if (node < kTop || node - kTop >= nodes_.size()) return std::nullopt;
  return static_cast<uint32_t>(node - kTop);
}

NodeAttributes FolderTree::AttributesOf(uint32_t index) const {
  const Node& node = nodes_[index];
  return {uint64_t{index} + kTop, node.folder, node.size, stamp_};
}

std::optional<NodeAttributes> FolderTree::Child(uint64_t folder, std::string_view name) const {
  const std::optional<uint32_t> index = IndexOf(folder);
  if (!index || !nodes_[*index].folder) return std::nullopt;
  const Node& parent = nodes_[*index];
  const auto begin = nodes_.begin() + parent.firstChild;
  const auto end = begin + parent.children;
  const auto found = std::lower_bound(begin, end, name, [](const Node& node, std::string_view wanted) {
    return std::string_view(node.name) < wanted;
  });
  if (found == end || found->name != name) return std::nullopt;
  return AttributesOf(static_cast<uint32_t>(found - nodes_.begin()));
}

std::optional<NodeAttributes> FolderTree::Attributes(uint64_t node) const {
  const std::optional<uint32_t> index = IndexOf(node);
  if (!index) return std::nullopt;
  return AttributesOf(*index);
}

bool FolderTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  const std::optional<uint32_t> index = IndexOf(folder);
  if (!index || !nodes_[*index].folder) return false;
  const Node& parent = nodes_[*index];
  for (uint64_t at = first; at < parent.children; ++at) {
    const uint32_t child = parent.firstChild + static_cast<uint32_t>(at);
    if (!take(nodes_[child].name, {uint64_t{child} + kTop, nodes_[child].folder})) break;
  }
  return true;
}

bool FolderTree::Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) {
  const std::optional<uint32_t> index = IndexOf(file);
  if (!index || nodes_[*index].folder) return false;
  // The levels from the top down to the file's folder.
  std::vector<uint32_t> levels;
  for (uint32_t at = nodes_[*index].parent; at != 0; at = nodes_[at].parent) levels.push_back(at);
  Result<platform::InputFolder> folder = platform::InputFolder::OpenTop(path_);
  for (auto level = levels.rbegin(); folder && level != levels.rend(); ++level) {
    folder = folder->OpenFolder(nodes_[*level].name);
  }
  if (!folder) return false;
  const Result<platform::InputFile> opened = folder->OpenFile(nodes_[*index].name, nodes_[*index].seen);
  if (!opened) return false;
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const Result<size_t> read = opened->ReadAt(offset + got, std::span<char>(bytes.data() + got, size - got));
    if (!read) return false;
    if (read.value() == 0) break;
    got += read.value();
  }
  const std::array<std::span<const char>, 1> parts = {std::span<const char>(bytes.data(), got)};
  send(parts);
  return true;
}

std::optional<std::string> FolderTree::Provider(uint64_t file) const {
  const std::optional<uint32_t> index = IndexOf(file);
  if (!index || nodes_[*index].folder) return std::nullopt;
  return FolderProviderText(source_, RelativePath(file), '/');
}

std::string FolderTree::RelativePath(uint64_t node) const {
  const std::optional<uint32_t> index = IndexOf(node);
  if (!index || *index == 0) return {};
  std::vector<uint32_t> levels;
  for (uint32_t at = *index; at != 0; at = nodes_[at].parent) levels.push_back(at);
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += '/';
    path += nodes_[*level].name;
  }
  return path;
}

}  // namespace btdx::mount
