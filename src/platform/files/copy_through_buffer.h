// The plain way to copy file bytes: read a bounded piece, write it, again.
#pragma once

#include <cstdint>

#include "platform/files/file.h"

namespace btdx::platform {

// Copies up to `count` bytes from the current position of `source` to that
// of `target` through a buffer of bounded size, with ReadFileInto and
// WriteFileFrom. Stops at the end of `source` or when reading fails; -1
// when writing failed.
int64_t CopyThroughBuffer(FileHandle source, FileHandle target, int64_t count);

}  // namespace btdx::platform
