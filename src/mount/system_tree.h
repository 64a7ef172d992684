// A mount's tree shown to the system: the requests of the system's
// mounting seam (platform::MountedTree) answered by mount's own tree (one
// archive, one folder, or several in layers), so
// that the engine declares nothing of the system and the system nothing
// of the engine, as extraction's and creation's trees do.
#pragma once

#include "mount/source_tree.h"
#include "platform/trees/mounted_tree.h"

namespace btdx::mount {

class SystemTree final : public platform::MountedTree {
 public:
  // `tree` must outlive this.
  explicit SystemTree(SourceTree& tree) : tree_(tree) {}

  std::optional<platform::NodeAttributes> Child(uint64_t folder, std::string_view name) const override;
  std::optional<platform::NodeAttributes> Attributes(uint64_t node) const override;
  bool List(uint64_t folder, uint64_t first, const Take& take) const override;
  bool Read(uint64_t file, uint64_t offset, size_t size, const Send& send) override;
  std::optional<std::string> Origin(uint64_t node) const override;

 private:
  SourceTree& tree_;
};

// The stamp of the system's file, in the engine's words.
Stamp StampFrom(const platform::Stamp& stamp);

}  // namespace btdx::mount
