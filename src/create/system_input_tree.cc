#include "create/system_input_tree.h"

#include <algorithm>

#include "create/system_archive_output.h"

namespace btdx::create {
namespace {

// The folders held open at once, besides those in use: enough for the
// folders that the walk and the workers are in at one time.
constexpr size_t kHeldFolders = 16;

class SystemFile final : public InputFile {
 public:
  explicit SystemFile(platform::InputFile file) : file_(std::move(file)) {}
  int64_t ReadAt(uint64_t offset, std::span<char> buffer) override {
    return file_.ReadAt(offset, buffer);
  }
  // Into the system's archive, in the kernel where the system can; into any
  // other output through a buffer.
  int64_t CopyInto(uint64_t offset, uint64_t count, ArchiveOutput& target, uint64_t targetOffset) override {
    if (auto* system = dynamic_cast<SystemArchiveOutput*>(&target)) {
      return system->CopyFrom(file_, offset, count, targetOffset);
    }
    return InputFile::CopyInto(offset, count, target, targetOffset);
  }

 private:
  platform::InputFile file_;
};

Node NodeOf(const platform::InputStat& stat) {
  Node node;
  switch (stat.kind) {
    case platform::InputKind::kFile: node.kind = NodeKind::kFile; break;
    case platform::InputKind::kFolder: node.kind = NodeKind::kFolder; break;
    case platform::InputKind::kLinkToFolder: node.kind = NodeKind::kLinkToFolder; break;
    case platform::InputKind::kSpecial: node.kind = NodeKind::kSpecial; break;
  }
  node.size = stat.size;
  node.device = stat.device;
  node.index = stat.index;
  return node;
}

// Whether reaching a folder failed for a link on the way, never followed.
bool BehindLink(const Error& error) { return error.code == ErrorCode::kLinkInTheWay; }

// Where the last level of `path` begins.
size_t LeafAt(std::string_view path) {
  const size_t slash = path.rfind('/');
  // In "a/b/c" the last slash is at 3, so the leaf begins at 4; a path without a slash is all
  // leaf.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The folder that holds the last level of `path`.
std::string_view ParentOf(std::string_view path) {
  const size_t leaf = LeafAt(path);
  // The slash is left out too: "a/b/c" gives "a/b", while "c" gives the empty path, which stands
  // for the top.
  return path.substr(0, leaf == 0 ? 0 : leaf - 1);
}

}  // namespace

SystemInputTree::SystemInputTree(const std::filesystem::path& top) {
  Result<platform::InputFolder> folder = platform::InputFolder::OpenTop(top);
  if (folder) {
    top_ = std::make_shared<const platform::InputFolder>(std::move(folder).value());
  } else {
    topFailure_ = folder.error();
  }
}

SystemInputTree::Folder SystemInputTree::NearestHeld(std::string_view path, size_t& reached) const {
  std::lock_guard lock(mutex_);
  // From the folder itself up, level by level: the walk and the workers
  // mostly ask for a folder held or for a child of one, so the search
  // seldom goes past a level or two.
  for (size_t length = path.size();;) {
    for (Held& held : held_) {
      // The length is only cut at slashes, so a held "a/b" serves "a/b/c" but not "a/bc", whose
      // cuts are "a/bc", "a" and the empty path.
      if (held.path.size() == length && path.compare(0, length, held.path) == 0) {
        held.used = ++uses_;
        reached = length;
        return held.folder;
      }
    }
    if (length == 0) break;
    const size_t slash = path.rfind('/', length - 1);
    length = slash == std::string_view::npos ? 0 : slash;
  }
  reached = 0;
  return top_;
}

void SystemInputTree::Hold(std::string_view path, const Folder& folder) const {
  std::lock_guard lock(mutex_);
  // Two threads can miss the same folder and both open it. The second to arrive finds it held and
  // only renews its use; its own handle closes when its caller is done.
  for (Held& held : held_) {
    if (held.path == path) {
      held.used = ++uses_;
      return;
    }
  }
  if (held_.size() < kHeldFolders) {
    held_.push_back({std::string(path), folder, ++uses_});
    return;
  }
  // The place of the folder unused for longest is taken over. Dropping the pointer here does not
  // close the folder under a thread that still works in it.
  Held& oldest = *std::min_element(held_.begin(), held_.end(),
                                   [](const Held& a, const Held& b) { return a.used < b.used; });
  oldest = {std::string(path), folder, ++uses_};
}

Result<SystemInputTree::Folder> SystemInputTree::FolderAt(std::string_view path) const {
  if (!top_) return topFailure_;
  size_t reached = 0;
  Folder folder = NearestHeld(path, reached);
  if (reached == path.size()) return folder;
  // Each level below, opened from the one above it, never through a link.
  size_t start = reached == 0 ? 0 : reached + 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string level(path.substr(start, end - start));
    if (!level.empty()) {
      Result<platform::InputFolder> child = folder->OpenFolder(level);
      if (!child) return child.error();
      folder = std::make_shared<const platform::InputFolder>(std::move(child).value());
    }
    start = end + 1;
  }
  Hold(path, folder);
  return folder;
}

Result<Node> SystemInputTree::Stat(const std::string& path) const {
  if (path.empty()) {
    if (!top_) return topFailure_;
    return Node{NodeKind::kFolder};
  }
  const Result<Folder> folder = FolderAt(ParentOf(path));
  if (!folder) return BehindLink(folder.error()) ? Result<Node>(Node{NodeKind::kBehindLink}) : folder.error();
  const Result<platform::InputStat> stat = folder.value()->Stat(path.substr(LeafAt(path)));
  if (!stat) return stat.error();
  return NodeOf(stat.value());
}

Result<InputTree::Listing> SystemInputTree::ListNodes(const std::string& path) const {
  const Result<Folder> folder = FolderAt(path);
  Listing listing;
  if (!folder) {
    if (!BehindLink(folder.error())) return folder.error();
    listing.behindLink = true;
    return listing;
  }
  Result<std::vector<platform::InputItem>> items = folder.value()->List();
  if (!items) return items.error();
  listing.items.reserve(items->size());
  for (platform::InputItem& item : items.value()) {
    if (item.stat) {
      listing.items.push_back({std::move(item.name), NodeOf(item.stat.value())});
    } else {
      listing.items.push_back({std::move(item.name), item.stat.error()});
    }
  }
  return listing;
}

Result<std::unique_ptr<InputFile>> SystemInputTree::Open(const TreeFile& file) const {
  // Levels joined by "/" from here on, as the folders held are named.
  const std::string path = file;
  const Result<Folder> folder = FolderAt(ParentOf(path));
  if (!folder) {
    if (BehindLink(folder.error())) return Error::LinkInTheWay("a level on the way is a link now: not followed");
    return folder.error();
  }
  platform::InputStat seen;
  seen.device = file.device;
  seen.index = file.index;
  Result<platform::InputFile> opened = folder.value()->OpenFile(path.substr(LeafAt(path)), seen);
  if (!opened) return opened.error();
  return std::unique_ptr<InputFile>(std::make_unique<SystemFile>(std::move(opened).value()));
}

std::optional<Node> IdentifyFile(const std::filesystem::path& path) {
  const Result<platform::InputStat> stat = platform::StatInput(path);
  if (!stat || stat->kind != platform::InputKind::kFile) return std::nullopt;
  return NodeOf(stat.value());
}

}  // namespace btdx::create
