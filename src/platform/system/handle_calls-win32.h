// Calls on an open handle that several of the platform's Windows files
// make alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace btdx::platform {

// The path of an open file or folder with every link resolved, in the long
// form ("\\?\C:\..."); empty when the system cannot tell.
std::filesystem::path FinalPathOf(HANDLE handle);

// Reads up to `buffer.size()` bytes at `offset`: fewer only at the file's
// end, -1 when the system fails. Each read carries its offset in an
// OVERLAPPED block: no shared position is consulted, so threads may read
// the same handle at once.
int64_t ReadAtOffset(HANDLE file, uint64_t offset, std::span<char> buffer);

}  // namespace btdx::platform
