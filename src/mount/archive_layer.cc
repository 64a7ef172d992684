#include "mount/archive_layer.h"

namespace btdx::mount {

static_assert(ArchiveTree::kTop == SourceTree::kTop, "both name the top folder alike");

bool ArchiveLayer::List(uint64_t folder, uint64_t first, const Take& take) const {
  return tree_.List(folder, first, [&take](std::string_view name, const ArchiveTree::Listed& child) {
    return take(name, Listed{child.node, child.folder});
  });
}

std::optional<std::string> ArchiveLayer::Provider(uint64_t file) const {
  const std::optional<uint32_t> entry = tree_.EntryAt(file);
  if (!entry) return std::nullopt;
  return ArchiveProviderText(source_, *entry + 1);
}

}  // namespace btdx::mount
