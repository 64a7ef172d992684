// A folder of the system as a source of a mount, read-only: its files and
// folders as they stand when the tree is made (names, kinds, sizes), each
// file's bytes read from it when asked. Links are never followed, neither
// to folders nor to files, so nothing outside the folder is shown: a link
// is left out of the tree, as is anything that is neither a file nor a
// folder, and a folder that cannot be read. Each read opens the file again
// level by level from the top folder, never through a link, and refuses a
// file that is not the one first seen there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "mount/source_tree.h"
#include "platform/trees/input_tree.h"

namespace btdx::mount {

class FolderTree final : public SourceTree {
 public:
  // Called with a path below the folder that is left out and why.
  using LeftOut = std::function<void(const std::string& relative, const std::string& reason)>;

  // The tree of the folder at `path`; `source` names it in each file's
  // origin. Every node shows `stamp`. An error when the folder cannot be
  // opened or listed at all.
  static Result<FolderTree> Make(const std::filesystem::path& path, std::string source, const Stamp& stamp,
                                 const LeftOut& leftOut = {});

  std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const override;
  std::optional<NodeAttributes> Attributes(uint64_t node) const override;
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) override;
  std::optional<std::string> Provider(uint64_t file) const override;

  // The path of a node below the folder, levels joined by "/".
  std::string RelativePath(uint64_t node) const;

 private:
  struct Node {
    std::string name;
    uint32_t parent = 0;
    bool folder = false;
    uint64_t size = 0;
    platform::InputStat seen;  // what the file was when listed
    // A folder's children are nodes_[firstChild, firstChild + children),
    // in the byte order of their names.
    uint32_t firstChild = 0;
    uint32_t children = 0;
  };
  FolderTree(std::filesystem::path path, std::string source, const Stamp& stamp)
      : path_(std::move(path)), source_(std::move(source)), stamp_(stamp) {}
  std::optional<uint32_t> IndexOf(uint64_t node) const;
  NodeAttributes AttributesOf(uint32_t index) const;

  std::filesystem::path path_;
  std::string source_;
  Stamp stamp_;
  std::vector<Node> nodes_;  // nodes_[0] is the top folder, node kTop
};

}  // namespace btdx::mount
