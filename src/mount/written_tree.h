// A mount that takes edits: the tree of its sources (one archive, one
// folder or several in layers) with a write folder over it
// (platform/trees/write_folder.h), which acts as the top layer. A file
// opened for writing is first copied into the write folder whole, and is
// read from there from then on; new files and folders are made there; a
// removal of what the sources provide is added to the folder's list of
// removed paths, which hides that path and everything below it in the
// sources. The sources are never written.
//
// Two moves are refused, as kCrossing, for a program to copy and remove
// instead: a folder that the sources provide anything of. A name holding
// a line break or a backslash is refused (kInvalid): the list of removed
// paths is one a line, and an archive's names take a backslash between
// levels.
//
// Everything changes through the tree: the write folder is not to be
// changed by hand while it is mounted. Safe from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "mount/source_tree.h"
#include "platform/trees/mounted_tree.h"
#include "platform/trees/write_folder.h"

namespace btdx::mount {

class WrittenTree final : public platform::MountedTree {
  // Only Make builds a tree, after the write folder's record was read.
  struct MadeByMake {
    explicit MadeByMake() = default;
  };

 public:
  WrittenTree(MadeByMake, SourceTree& lower, platform::WriteFolder& folder, std::string origin, const Stamp& stamp)
      : lower_(lower), folder_(folder), origin_(std::move(origin)), stamp_(stamp) {}
  // `lower` and `folder` must outlive the tree; `origin` names the write
  // folder in the origin of the files it holds; folders show `stamp`, and
  // files its owner and group. An error when the folder's list of removed
  // paths cannot be read.
  static Result<std::unique_ptr<WrittenTree>> Make(SourceTree& lower, platform::WriteFolder& folder,
                                                   std::string origin, const Stamp& stamp);

  std::optional<platform::NodeAttributes> Child(uint64_t folder, std::string_view name) const override;
  std::optional<platform::NodeAttributes> Attributes(uint64_t node) const override;
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const Send& send) override;
  std::optional<std::string> Origin(uint64_t node) const override;

  bool Writable() const override { return true; }
  platform::Refusal MakeFile(uint64_t folder, std::string_view name, platform::NodeAttributes& made) override;
  platform::Refusal MakeFolder(uint64_t folder, std::string_view name, platform::NodeAttributes& made) override;
  platform::Refusal RemoveFile(uint64_t folder, std::string_view name) override;
  platform::Refusal RemoveFolder(uint64_t folder, std::string_view name) override;
  platform::Refusal Rename(uint64_t folder, std::string_view name, uint64_t newFolder, std::string_view newName,
                           bool keep) override;
  platform::Refusal OpenForWriting(uint64_t file, bool empty) override;
  platform::Refusal Write(uint64_t file, uint64_t offset, std::span<const char> bytes) override;
  platform::Refusal WriteFrom(uint64_t file, uint64_t offset, platform::IncomingBytes& bytes) override;
  platform::Refusal Resize(uint64_t file, uint64_t size) override;
  platform::Refusal Sync(uint64_t file) override;
  std::shared_ptr<platform::WrittenFile> WrittenFileOf(uint64_t file) override;

 private:
  // What stands at a path now.
  struct Seen {
    bool folder = false;
    bool upper = false;  // the write folder holds it
    uint64_t lower = 0;  // the sources' node shown or merged; 0: none
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
  };
  struct Node {
    std::string path;
    bool gone = false;  // removed, or moved over, since it was named
    Seen seen;
    std::shared_ptr<platform::WrittenFile> file;  // opened when first needed
    // The listing of a folder, good while nothing changed since it was made.
    std::shared_ptr<const std::vector<std::pair<std::string, Listed>>> listing;
    uint64_t listed = 0;  // the change it was made at
  };
  using Listing = std::vector<std::pair<std::string, Listed>>;

  // Each REQUIRES lock_ held.
  std::optional<Seen> Look(const std::string& path) const;
  std::optional<uint64_t> LowerAt(const std::string& path, bool& folder) const;
  bool Hidden(const std::string& path) const;
  uint64_t NodeOf(const std::string& path, const Seen& seen) const;
  Node* Find(uint64_t node) const;
  platform::NodeAttributes AttributesOf(uint64_t node, const Seen& seen) const;
  std::shared_ptr<const Listing> ListingOf(Node& node) const;
  platform::Refusal Record(const std::string& path);
  platform::Refusal CopyUp(Node& node, bool empty);
  platform::Refusal Opened(Node& node);
  // The open copy of `file` that a write or a resize goes to, copied up
  // first unless `emptied` (lock_ not held).
  platform::Refusal Writing(uint64_t file, bool emptied, std::shared_ptr<platform::WrittenFile>& written);
  void Refresh(const std::string& path);
  platform::Refusal Made(const std::string& path, platform::NodeAttributes& made);
  // Where `name` would be made in `folder`, or why nothing may be made
  // there; `parent` is the folder's node.
  platform::Refusal NewPlace(uint64_t folder, std::string_view name, Node*& parent, std::string& path) const;
  // The path of `name` in `folder` and what stands there; kNotFound when nothing does.
  platform::Refusal Standing(uint64_t folder, std::string_view name, std::string& path,
                             std::optional<Seen>& seen) const;

  SourceTree& lower_;
  platform::WriteFolder& folder_;
  std::string origin_;
  Stamp stamp_;
  mutable std::mutex lock_;
  mutable std::unordered_map<uint64_t, Node> nodes_;
  mutable std::unordered_map<std::string, uint64_t> byPath_;
  mutable uint64_t next_ = platform::MountedTree::kTop + 1;
  std::unordered_set<std::string> removed_;
  uint64_t changes_ = 1;
};

// The refusal that stands for an error of the write folder.
platform::Refusal RefusalOf(const Error& error);

}  // namespace btdx::mount
