// A tree of files held in memory, for the create engine's tests: files of
// any content or of a size alone (a 4 GiB file costs nothing), files that
// cannot be opened or read, files that change size while they are read,
// and folders listed in an order of the test's choosing.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "create/input_tree.h"

namespace btdx::testing {

class FakeInputTree final : public create::InputTree {
 public:
  struct File {
    std::string bytes;
    uint64_t claimedSize = 0;    // when bytes is empty and the size is all that matters
    bool cannotOpen = false;
    bool cannotRead = false;
    int64_t grows = 0;           // bytes the file has more when read than when listed
    create::NodeKind kind = create::NodeKind::kFile;
  };

  // Adds a file and the folders above it ("docs/guide.txt").
  void Add(const std::string& path, File file) {
    if (file.claimedSize == 0) file.claimedSize = file.bytes.size();
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
      folders_.emplace(path.substr(0, at));
    }
    files_[path] = std::move(file);
  }
  void AddText(const std::string& path, const std::string& bytes) { Add(path, File{bytes}); }
  void AddFolder(const std::string& path) { folders_.emplace(path); }
  // Lists each folder's names in reverse byte order instead.
  void ListBackwards() { backwards_ = true; }

  Result<create::Node> Stat(const std::string& path) const override {
    if (path.empty() || folders_.count(path)) return create::Node{create::NodeKind::kFolder};
    const auto found = files_.find(path);
    if (found == files_.end()) return Error::NotFound("No such file or directory");
    return create::Node{found->second.kind, found->second.claimedSize};
  }

  Result<Listing> ListNodes(const std::string& folder) const override {
    std::vector<std::string> names;
    const std::string prefix = folder.empty() ? "" : folder + "/";
    const auto take = [&](const std::string& path) {
      if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return;
      const std::string rest = path.substr(prefix.size());
      if (rest.find('/') == std::string::npos) names.push_back(rest);
    };
    for (const auto& [path, file] : files_) take(path);
    for (const std::string& path : folders_) take(path);
    std::sort(names.begin(), names.end());
    if (backwards_) std::reverse(names.begin(), names.end());
    Listing listing;
    for (std::string& name : names) {
      Result<create::Node> node = Stat(folder.empty() ? name : folder + "/" + name);
      listing.items.push_back({std::move(name), std::move(node)});
    }
    return listing;
  }

  Result<std::unique_ptr<create::InputFile>> Open(const create::TreeFile& file) const override {
    const auto found = files_.find(std::string(file));
    if (found == files_.end()) return Error::NotFound("No such file or directory");
    if (found->second.cannotOpen) return Error::Io("Permission denied");
    return std::unique_ptr<create::InputFile>(std::make_unique<Reader>(found->second));
  }
  // The file at `path`, levels joined by "/", as the engine would open it.
  Result<std::unique_ptr<create::InputFile>> Open(const std::string& path) const {
    return Open(create::TreeFile{path});
  }

 private:
  class Reader final : public create::InputFile {
   public:
    explicit Reader(const File& file) : file_(file) {}
    Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) override {
      if (file_.cannotRead) return Error::Io("Input/output error");
      const auto size = static_cast<uint64_t>(static_cast<int64_t>(file_.claimedSize) + file_.grows);
      if (offset >= size) return size_t{0};
      const auto count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
      for (size_t i = 0; i < count; ++i) {
        const uint64_t at = offset + i;
        buffer[i] = at < file_.bytes.size() ? file_.bytes[static_cast<size_t>(at)] : static_cast<char>(at * 7 % 251);
      }
      return count;
    }

   private:
    const File& file_;
  };

  std::map<std::string, File> files_;
  std::set<std::string> folders_;
  bool backwards_ = false;
};

}  // namespace btdx::testing
