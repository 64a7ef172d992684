// The console: raw bytes to standard output, one line from console input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace btdx::platform {

// Writes up to `count` bytes to standard output without any conversion.
// Returns the number of bytes written, or -1 when the write failed.
int64_t WriteStandardOutput(const void* bytes, uint32_t count);

// Writes up to `count` bytes to standard error, for the program's own
// notices; the same contract as WriteStandardOutput.
int64_t WriteStandardError(const void* bytes, uint32_t count);

// One read of at most `capacity` bytes from the console. Nothing when there
// is no console to read from (standard input redirected) or the read failed.
std::optional<std::string> ReadConsoleBytes(uint32_t capacity);

}  // namespace btdx::platform
