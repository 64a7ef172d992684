#include "support/fake_output_tree.h"

#include <vector>

namespace btdx::testing {

class FakeFile final : public extract::OutputFile {
 public:
  FakeFile(FakeOutputTree& tree, std::string folder) : tree_(tree), folder_(std::move(folder)) {}
  // Balances the increment in CreatePending, whether or not Commit ran. It locks the tree, so a
  // file must not be destroyed by a thread that holds that mutex.
  ~FakeFile() override {
    std::lock_guard lock(tree_.mutex_);
    --tree_.pending_;
  }

  Status Append(std::span<const char> bytes) override {
    return Place(bytes_.size(), std::string(bytes.begin(), bytes.end()));
  }

  Status CopyRange(const format::ByteSource& source, uint64_t sourceOffset, uint64_t count,
                   uint64_t targetOffset, const std::function<bool(uint64_t)>& pieceDone) override {
    {
      std::lock_guard lock(tree_.mutex_);
      ++tree_.copies_;
    }
    std::string bytes(static_cast<size_t>(count), '\0');
    const Result<size_t> got = source.ReadAt(sourceOffset, bytes);
    if (!got || got.value() != count) return Error::Damaged("the source ended early");
    if (Status placed = Place(targetOffset, bytes); !placed) return placed;
    if (!pieceDone(count)) return Error::Stopped("stopped");
    return Ok();
  }

  Status Commit(std::string_view name, bool replace) override {
    std::lock_guard lock(tree_.mutex_);
    const std::string path = folder_.empty() ? std::string(name) : folder_ + "/" + std::string(name);
    const auto standing = tree_.nodes_.find(path);
    if (standing != tree_.nodes_.end()) {
      if (!replace) return Error::Exists("kept");
      if (standing->second.kind == FakeOutputTree::Kind::kFolder) return Error::Io("Is a directory");
    }
    std::lock_guard bytesLock(bytesMutex_);
    tree_.nodes_[path] = {FakeOutputTree::Kind::kFile, bytes_};
    return Ok();
  }

 private:
  Status Place(uint64_t at, const std::string& bytes) {
    {
      std::lock_guard lock(tree_.mutex_);
      if (bytes.size() > tree_.spaceLeft_) return Error::NoSpace("No space left on device");
      tree_.spaceLeft_ -= bytes.size();
    }
    std::lock_guard lock(bytesMutex_);
    if (bytes_.size() < at + bytes.size()) bytes_.resize(static_cast<size_t>(at + bytes.size()));
    bytes_.replace(static_cast<size_t>(at), bytes.size(), bytes);
    return Ok();
  }

  FakeOutputTree& tree_;
  std::string folder_;
  std::mutex bytesMutex_;  // ranges of one file are copied from several threads
  std::string bytes_;
};

class FakeDir final : public extract::OutputDir {
 public:
  FakeDir(FakeOutputTree& tree, std::string path) : tree_(tree), path_(std::move(path)) {}

  Result<std::unique_ptr<extract::OutputDir>> OpenChild(std::string_view level) const override {
    std::lock_guard lock(tree_.mutex_);
    const std::string path = Below(level);
    const auto [node, made] = tree_.nodes_.try_emplace(path, FakeOutputTree::Node{FakeOutputTree::Kind::kFolder, {}});
    switch (node->second.kind) {
      case FakeOutputTree::Kind::kLink: return Error::LinkInTheWay("a link");
      case FakeOutputTree::Kind::kFile: return Error::NotAFolder("a file");
      case FakeOutputTree::Kind::kFolder: break;
    }
    return std::unique_ptr<extract::OutputDir>(std::make_unique<FakeDir>(tree_, path));
  }

  bool Holds(std::string_view name) const override {
    std::lock_guard lock(tree_.mutex_);
    return tree_.nodes_.contains(Below(name));
  }

  Result<std::unique_ptr<extract::OutputFile>> CreatePending() const override {
    std::lock_guard lock(tree_.mutex_);
    if (tree_.refusing_.contains(path_)) return Error::Io("Permission denied");
    ++tree_.pending_;
    return std::unique_ptr<extract::OutputFile>(std::make_unique<FakeFile>(tree_, path_));
  }

 private:
  // The top's path is empty, so "a" there stays "a", without a leading slash.
  std::string Below(std::string_view level) const {
    return path_.empty() ? std::string(level) : path_ + "/" + std::string(level);
  }

  FakeOutputTree& tree_;
  std::string path_;
};

std::unique_ptr<extract::OutputDir> FakeOutputTree::Top() { return std::make_unique<FakeDir>(*this, ""); }

std::map<std::string, FakeOutputTree::Node> FakeOutputTree::Nodes() const {
  std::lock_guard lock(mutex_);
  return nodes_;
}

void FakeOutputTree::Put(const std::string& path, Node node) {
  std::lock_guard lock(mutex_);
  nodes_[path] = std::move(node);
}

void FakeOutputTree::LimitSpace(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  spaceLeft_ = bytes;
}

void FakeOutputTree::RefuseFilesIn(const std::string& folder) {
  std::lock_guard lock(mutex_);
  refusing_.insert(folder);
}

size_t FakeOutputTree::CopiesAsked() const {
  std::lock_guard lock(mutex_);
  return copies_;
}

size_t FakeOutputTree::Pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace btdx::testing
