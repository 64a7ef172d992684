// An archive as a read-only tree of folders and files: the tree that
// extraction would write (the shared path rule decides every name), each
// file read from its entry at any offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/archive.h"
#include "format/entry_names.h"
#include "format/entry_paths.h"
#include "mount/entry_reader.h"
#include "platform/mounted_tree.h"

namespace btdx::mount {

class ArchiveTree final : public platform::MountedTree {
 public:
  // `archive` and `names` must outlive the tree. Every node shows `stamp`.
  ArchiveTree(const format::Archive& archive, const format::EntryNames& names,
              const platform::Stamp& stamp, const ReadSettings& settings,
              EntryReader::DamageReport report = {});

  std::optional<platform::NodeAttributes> Child(uint64_t folder, std::string_view name) const override;
  std::optional<platform::NodeAttributes> Attributes(uint64_t node) const override;
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const Send& send) override;

  const EntryReader& reader() const { return reader_; }

 private:
  // Nodes count from kTop: the folders in the order of the paths, then one
  // node for each entry (only owners stand in the tree).
  uint64_t FolderNode(uint32_t folder) const { return uint64_t{folder} + kTop; }
  uint64_t FileNode(uint32_t entry) const { return paths_.folders().size() + kTop + entry; }
  std::optional<uint32_t> FolderOf(uint64_t node) const;
  std::optional<uint32_t> EntryOf(uint64_t node) const;
  platform::NodeAttributes FolderAttributes(uint32_t folder) const;
  platform::NodeAttributes FileAttributes(uint32_t entry) const;
  void ListChildren();

  const format::Archive& archive_;
  const format::EntryPaths paths_;
  const platform::Stamp stamp_;
  EntryReader reader_;
  // The children of folder f are children_[childStart_[f]] up to
  // children_[childStart_[f + 1]]: its folders, then its files, as nodes.
  std::vector<uint32_t> childStart_;
  std::vector<uint64_t> children_;
};

}  // namespace btdx::mount
