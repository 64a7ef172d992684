// An archive as a read-only tree of folders and files: the tree that
// extraction would write (the shared path rule decides every name), each
// file read from its entry at any offset. The tree speaks the engine's own
// words; system_tree.h shows it to the system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/archive.h"
#include "format/entry_names.h"
#include "format/entry_paths.h"
#include "mount/entry_reader.h"
#include "mount/node_attributes.h"

namespace btdx::mount {

class ArchiveTree final {
 public:
  // The node of the top folder.
  static constexpr uint64_t kTop = 1;

  // `archive` and `names` must outlive the tree. Every node shows `stamp`.
  ArchiveTree(const format::Archive& archive, const format::EntryNames& names, const Stamp& stamp,
              const Options& settings, EntryReader::DamageReport report = {});

  // The child called `name` of the folder `folder`.
  std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const;
  std::optional<NodeAttributes> Attributes(uint64_t node) const;
  // What a listing tells of each child: as little as a program that walks
  // the tree needs, so that a folder of many files lists quickly.
  struct Listed {
    uint64_t node = 0;
    bool folder = false;
  };
  // Hands `take` the children of `folder` from the `first`-th on, in a
  // fixed order, until it returns false. False when `folder` is not one.
  using Take = std::function<bool(std::string_view name, const Listed& child)>;
  bool List(uint64_t folder, uint64_t first, const Take& take) const;
  // Hands `send` the bytes of the file `file` from `offset` on, `size` of
  // them or fewer at its end, in parts that stay valid while `send` runs;
  // false, with nothing sent, when they cannot be read. Safe from several
  // threads at once.
  bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send);

  const EntryReader& reader() const { return reader_; }
  // The position of the entry that the file node `node` reads; nothing for
  // a folder or a node that is not one.
  std::optional<uint32_t> EntryAt(uint64_t node) const { return EntryOf(node); }

 private:
  // Nodes count from kTop: the folders in the order of the paths, then one
  // node for each entry (only owners stand in the tree).
  uint64_t FolderNode(uint32_t folder) const { return uint64_t{folder} + kTop; }
  uint64_t FileNode(uint32_t entry) const { return paths_.folders().size() + kTop + entry; }
  std::optional<uint32_t> FolderOf(uint64_t node) const;
  std::optional<uint32_t> EntryOf(uint64_t node) const;
  NodeAttributes FolderAttributes(uint32_t folder) const;
  NodeAttributes FileAttributes(uint32_t entry) const;
  void ListChildren();

  const format::Archive& archive_;
  const format::EntryPaths paths_;
  const Stamp stamp_;
  EntryReader reader_;
  // The children of folder f are children_[childStart_[f]] up to
  // children_[childStart_[f + 1]]: its folders, then its files, as nodes.
  std::vector<uint32_t> childStart_;
  std::vector<uint64_t> children_;
};

}  // namespace btdx::mount
