// Windows has no mount to take edits through.
#include "platform/trees/write_folder.h"

namespace btdx::platform {

btdx::Result<std::unique_ptr<WriteFolder>> WriteFolder::Open(const std::filesystem::path&) {
  return btdx::Error::Unsupported("a write folder needs a mount, which Windows does not have");
}

}  // namespace btdx::platform
