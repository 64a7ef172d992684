#include "lib/memory_tree.h"

#include <algorithm>
#include <cstring>

namespace btdx::lib {

class MemoryTree::Reader final : public create::InputFile {
 public:
  explicit Reader(const File& file) : file_(file) {}
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) override {
    if (offset >= file_.size || buffer.empty()) return size_t{0};
    const auto count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), file_.size - offset));
    if (file_.readAt == nullptr) {
      std::memcpy(buffer.data(), file_.bytes.data() + offset, count);
      return count;
    }
    size_t got = 0;
    if (file_.readAt(file_.user, offset, buffer.data(), count, &got) != 0 || got > count) {
      return Error::Io("the caller's reader failed at offset " + std::to_string(offset));
    }
    return got;
  }

 private:
  const File& file_;
};

MemoryTree::~MemoryTree() {
  for (auto& [path, file] : files_) Release(file);
}

void MemoryTree::Release(File& file) {
  if (file.release != nullptr) file.release(file.user);
  file.release = nullptr;
}

Result<std::string> MemoryTree::Normal(std::string_view path) const {
  std::string normal(path);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (normal.empty()) return Error::InvalidArgument("an entry's name is empty");
  size_t start = 0;
  while (true) {
    const size_t end = normal.find('/', start);
    const std::string_view level =
        std::string_view(normal).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (level.empty() || level == "." || level == ".." || level.find('\0') != std::string_view::npos) {
      return Error::InvalidArgument("the name " + std::string(path) +
                                    " has an empty level, a \".\" or \"..\" level, or a NUL byte");
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return normal;
}

Status MemoryTree::Add(std::string_view path, File file) {
  Result<std::string> normal = Normal(path);
  if (!normal) {
    Release(file);
    return normal.error();
  }
  const std::string& name = normal.value();
  bool clash = folders_.contains(name);
  for (size_t at = name.find('/'); at != std::string::npos && !clash; at = name.find('/', at + 1)) {
    clash = files_.contains(name.substr(0, at));
  }
  if (clash) {
    Release(file);
    return Error::InvalidArgument("the name " + std::string(path) + " stands where a file and a folder meet");
  }
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
    folders_.insert(name.substr(0, at));
  }
  const auto [found, added] = files_.try_emplace(name, file);
  if (!added) {
    Release(found->second);
    found->second = file;
  }
  return Ok();
}

Status MemoryTree::AddBytes(std::string_view path, std::span<const char> bytes) {
  return Add(path, File{bytes, bytes.size()});
}

Status MemoryTree::AddReader(std::string_view path, uint64_t size, btdx_read_at_fn readAt, btdx_release_fn release,
                             void* user) {
  return Add(path, File{{}, size, readAt, release, user});
}

std::vector<std::string> MemoryTree::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(files_.size());
  for (const auto& [path, file] : files_) paths.push_back(path);
  return paths;
}

void MemoryTree::Remove(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return;
  Release(found->second);
  files_.erase(found);
  // The folders are those above the files left.
  folders_.clear();
  for (const auto& [name, file] : files_) {
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
      folders_.insert(name.substr(0, at));
    }
  }
}

namespace {

// A path of the walk as the tree keeps it: "/" between levels, no "./".
std::string Local(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  if (path == ".") path.clear();
  return path;
}

}  // namespace

Result<create::Node> MemoryTree::Stat(const std::string& given) const {
  const std::string path = Local(given);
  if (path.empty() || folders_.contains(path)) return create::Node{create::NodeKind::kFolder};
  const auto found = files_.find(path);
  if (found == files_.end()) return Error::NotFound("No such file or directory");
  return create::Node{create::NodeKind::kFile, found->second.size};
}

Result<create::InputTree::Listing> MemoryTree::ListNodes(const std::string& given) const {
  const std::string folder = Local(given);
  const std::string prefix = folder.empty() ? "" : folder + "/";
  std::set<std::string> names;
  const auto take = [&](const std::string& path) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return;
    const std::string rest = path.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.insert(rest);
  };
  for (const auto& [path, file] : files_) take(path);
  for (const std::string& path : folders_) take(path);
  Listing listing;
  for (const std::string& name : names) {
    listing.items.push_back({name, Stat(prefix + name)});
  }
  return listing;
}

Result<std::unique_ptr<create::InputFile>> MemoryTree::Open(const create::TreeFile& file) const {
  const std::string path = Local(std::string(file.path));
  const auto found = files_.find(path);
  if (found == files_.end()) return Error::NotFound("No such file or directory");
  return std::unique_ptr<create::InputFile>(std::make_unique<Reader>(found->second));
}

}  // namespace btdx::lib
