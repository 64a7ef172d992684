// Files: opened by UTF-16 or by system-code-page path, read, written,
// positioned, sized and closed; directories created one level at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace btdx::platform {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// The values that the callers pass take the Windows meanings.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kShareReadWriteDelete = 7;
inline constexpr uint32_t kMoveFromStart = 0;
inline constexpr uint32_t kMoveFromCurrent = 1;
inline constexpr uint32_t kMoveFromEnd = 2;

// The separator of path levels in native paths.
char PathSeparator();

// Why one level of an output path, taken from a stored name, would not
// stay a plain name below the output folder.
enum class LevelFault {
  kNone,
  kParent,  // ".." (on Windows also "...", ". ." and the like)
  kDrive,   // "C:", a drive (Windows)
  kStream,  // "a:b", a stream of a file (Windows)
  kDevice,  // "CON", "nul.txt", "COM1": a device of the system (Windows)
};
LevelFault FaultOfPathLevel(std::string_view level);

// True when one level of an output path, taken from a stored name, would
// lead out of the output folder.
inline bool IsEscapingPathLevel(std::string_view level) { return FaultOfPathLevel(level) != LevelFault::kNone; }

// Opens by UTF-16 path (units without a terminating NUL).
FileHandle OpenFileWide(std::u16string_view path, uint32_t access,
                        uint32_t disposition, uint32_t sharing,
                        uint32_t flags);
// Opens an existing file for reading by system-code-page path, sharing read
// and write with others.
FileHandle OpenFileForReading(const std::string& path);
// Opens an existing file for reading, shared with nobody: refused while any
// other opening of the file survives. On Windows the sharing rules refuse
// it for an opening by any process; on POSIX this layer's table of the
// files that this process opened through it does.
FileHandle OpenFileExclusively(const std::string& path);
// Creates or replaces a file for writing, shared with nobody.
FileHandle CreateFileForWriting(const std::string& path);
void CloseFile(FileHandle file);

int64_t GetFileSize(FileHandle file);  // -1 when unavailable
// New position, or -1 when the seek failed (the position then stays).
int64_t SetFilePosition(FileHandle file, int64_t distance, uint32_t method);
// Bytes obtained (0 at the end of the file), or -1 when the read failed.
int64_t ReadFileInto(FileHandle file, void* buffer, uint32_t count);
// Bytes written by one call, or -1 when the write failed.
int64_t WriteFileFrom(FileHandle file, const void* bytes, uint32_t count);

// Copies up to `count` bytes from the current position of `source` to that
// of `target`, in bounded pieces. Stops early at the end of `source` or when
// reading fails; returns the bytes copied, or -1 when writing failed.
int64_t CopyFileBytes(FileHandle source, FileHandle target, int64_t count);

// Creates one directory; its parent must exist.
bool MakeDirectory(const std::string& path);

// The system's own words for why the last failed call above failed, as one
// line without a line end. Asked right after the failure, before any other
// call to the system.
std::string LastFailureReason();

}  // namespace btdx::platform
