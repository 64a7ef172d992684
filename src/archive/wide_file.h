// File access by UTF-16 path, with 64-bit positions and sizes: the archive's
// header, name table and file data are read through it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/files/file.h"
#include "runtime/values.h"

namespace btdx {

// Wide text: UTF-16LE units followed by exactly one NUL unit.
ByteBuffer ToWideText(const Text& text, uint32_t codePage = 0);
// Units before the first NUL unit.
int32_t WideLength(const ByteBuffer& wide);

// An open file, closed when the object goes; failed opens hold the invalid
// handle, and everything done with it fails quietly.
class WideFile {
 public:
  explicit WideFile(platform::FileHandle handle) : handle_(handle) {}
  ~WideFile() { CloseFileHandle(); }
  WideFile(const WideFile&) = delete;
  WideFile& operator=(const WideFile&) = delete;

  platform::FileHandle Handle() const { return handle_; }
  void CloseFileHandle();

 private:
  platform::FileHandle handle_;
};

// The defaults: read access, open an existing file only, sharing read, write
// and delete, no flags.
WideFile OpenFileWide(const ByteBuffer& widePath,
                      uint32_t access = platform::kGenericRead,
                      uint32_t disposition = platform::kOpenExisting,
                      uint32_t sharing = platform::kShareReadWriteDelete,
                      uint32_t flags = 0);

int64_t GetFileSize64(const WideFile& file);  // -1 when unavailable

// Reads at the current position. An omitted count, or one of 0 or less,
// stands for the file's total size; a count above 2147483647 reads nothing.
// The result holds exactly the bytes obtained.
ByteBuffer ReadFileBytes(const WideFile& file, std::optional<int64_t> count = std::nullopt);

// Moves the position; a method outside 0 to 2 counts as 0 (from the start).
// A failed seek leaves the position where it was.
void SeekFile64(const WideFile& file, int64_t distance, uint32_t method = 0);

}  // namespace btdx
