// Several sources shown as one tree, in order: the tree that extracting
// each of them over the one before would leave. Where several provide a
// file at one path, the last of them is shown; folders at one path merge.
// Where the sources disagree on what stands at a path, the first source
// that has anything there decides, as extraction keeps the file or folder
// that is there already and refuses a later one of the other kind: a
// later file at a merged folder's path is passed over, and so is a later
// folder, and all below it, at a file's path.
//
// Nothing is decided before it is asked for: a folder is merged the first
// time it is looked up or listed, so each source costs what its own names
// cost. A file keeps its source's node (folded with the source's place in
// the order); a merged folder takes the node of the first source's folder
// there, which names that path alone.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mount/source_tree.h"

namespace btdx::mount {

class LayeredTree final : public SourceTree {
 public:
  // The sources in order, the later over the earlier; each must outlive
  // the tree, and the names they list stay valid as long as they do (as an
  // archive's and a folder's do). At least one.
  explicit LayeredTree(std::vector<SourceTree*> layers);

  std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const override;
  std::optional<NodeAttributes> Attributes(uint64_t node) const override;
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) override;
  std::optional<std::string> Provider(uint64_t file) const override;

 private:
  // A source's node: which source, and its node there.
  struct Part {
    uint32_t layer = 0;
    uint64_t node = 0;
  };
  // A merged folder: the folders of the sources that it merges, in order.
  struct Folder {
    std::vector<Part> parts;
  };
  // A merged folder's listing, made when it is first listed and given
  // back once a listing has reached its end.
  struct Listing {
    struct Child {
      std::string_view name;  // the source's own
      Listed listed;
    };
    std::vector<Child> children;
  };

  uint64_t Merged(const Part& part) const;
  Part Split(uint64_t node) const;
  std::shared_ptr<const Folder> FolderOf(uint64_t node) const;
  std::shared_ptr<const Folder> Remember(std::vector<Part> parts) const;
  std::shared_ptr<const Listing> ListingOf(uint64_t node, const Folder& folder) const;
  NodeAttributes FolderAttributes(const Folder& folder) const;

  std::vector<SourceTree*> layers_;
  mutable std::shared_mutex lock_;
  mutable std::unordered_map<uint64_t, std::shared_ptr<const Folder>> folders_;
  mutable std::unordered_map<uint64_t, std::shared_ptr<const Listing>> listings_;
};

}  // namespace btdx::mount
