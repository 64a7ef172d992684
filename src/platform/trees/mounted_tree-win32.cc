// No file system driver to serve a tree through on Windows.
#include "platform/trees/mounted_tree.h"

namespace btdx::platform {

std::optional<Stamp> StampOf(const std::filesystem::path&) { return std::nullopt; }

btdx::Status MountingAvailable() {
  return btdx::Error::Unsupported("mounting is not available on Windows");
}

bool MountingBuiltIn() { return false; }

MountState MountStateOf(const std::filesystem::path&) { return MountState::kNone; }

btdx::Result<Served> Serve(MountedTree&, const ServeSettings&) { return MountingAvailable().error(); }

}  // namespace btdx::platform
