// One archive as a source of a mount: its tree (archive_tree.h) as it is,
// each file's origin its entry's number.
#pragma once

#include <string>

#include "mount/archive_tree.h"
#include "mount/source_tree.h"

namespace btdx::mount {

class ArchiveLayer final : public SourceTree {
 public:
  // `tree` must outlive this; `source` names the archive in each file's origin.
  ArchiveLayer(ArchiveTree& tree, std::string source) : tree_(tree), source_(std::move(source)) {}

  std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const override {
    return tree_.Child(folder, name);
  }
  std::optional<NodeAttributes> Attributes(uint64_t node) const override { return tree_.Attributes(node); }
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) override {
    return tree_.Read(file, offset, size, send);
  }
  std::optional<std::string> Provider(uint64_t file) const override;

 private:
  ArchiveTree& tree_;
  const std::string source_;
};

}  // namespace btdx::mount
