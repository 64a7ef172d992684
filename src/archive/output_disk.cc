/*
 * Forwards directory creation and file writes to free functions, keeping no state between calls.
 */
#include "archive/output_disk.h"

namespace btdx {

bool SystemDisk::MakeDirectory(const Text& path) { return btdx::MakeDirectory(path); }

WriteResult SystemDisk::WriteFile(const Text& path, const FileData& data) {
  return WriteFileFromOpenFile(path, data.archive, data.count);
}

}  // namespace btdx
