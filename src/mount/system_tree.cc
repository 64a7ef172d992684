#include "mount/system_tree.h"

namespace btdx::mount {
namespace {

static_assert(SourceTree::kTop == platform::MountedTree::kTop, "both name the top folder alike");

std::optional<platform::NodeAttributes> ToSystem(const std::optional<NodeAttributes>& node) {
  if (!node) return std::nullopt;
  const Stamp& stamp = node->stamp;
  return platform::NodeAttributes{
      node->node, node->folder, node->size,
      platform::Stamp{stamp.modifiedSeconds, stamp.modifiedNanoseconds, stamp.owner, stamp.group}};
}

}  // namespace

std::optional<platform::NodeAttributes> SystemTree::Child(uint64_t folder, std::string_view name) const {
  return ToSystem(tree_.Child(folder, name));
}

std::optional<platform::NodeAttributes> SystemTree::Attributes(uint64_t node) const {
  return ToSystem(tree_.Attributes(node));
}

bool SystemTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  return tree_.List(folder, first, [&take](std::string_view name, const SourceTree::Listed& child) {
    return take(name, Listed{child.node, child.folder});
  });
}

// The parts go through as they are: both sides hand bytes on alike.
bool SystemTree::Read(uint64_t file, uint64_t offset, size_t size, const Send& send) {
  return tree_.Read(file, offset, size, send);
}

std::optional<std::string> SystemTree::Origin(uint64_t node) const { return tree_.Provider(node); }

Stamp StampFrom(const platform::Stamp& stamp) {
  return {stamp.modifiedSeconds, stamp.modifiedNanoseconds, stamp.owner, stamp.group};
}

}  // namespace btdx::mount
