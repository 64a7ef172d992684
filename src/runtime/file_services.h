// Creating one directory and writing one whole file, by system-code-page
// name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file.h"
#include "runtime/values.h"

namespace btdx {

// Creates the last level of `path`; the levels above it must exist. False
// when it could not, also when the directory exists already.
bool MakeDirectory(const Text& path);

// Creates or replaces the file and writes all of `data` into it. False when
// the file cannot be created or the write fails; what was written before a
// failure stays.
bool WriteWholeFile(const Text& fileName, const ByteBuffer& data);

// How writing a file copied from an open file went.
enum class WriteOutcome { kWritten, kNotCreated, kWriteFailed };

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWritten;
  std::string reason;  // the system's words when the file was not written in full
};

// Creates or replaces the file and copies up to `count` bytes into it from
// the current position of `source`, in bounded pieces: the file gets the
// bytes that are there, fewer where `source` ends first. What was written
// before a failed write stays.
WriteResult WriteFileFromOpenFile(const Text& fileName, platform::FileHandle source,
                                  int64_t count);

}  // namespace btdx
