// A file opened for reading at any position, by several threads at once:
// each read names its own offset, so no shared position moves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/files/file.h"

namespace btdx::platform {

class PendingFile;

class ReadableFile {
 public:
  ReadableFile() = default;  // not open
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // Opens an existing file, or says why not in the system's words: kNotFound
  // when nothing stands at the path, kIo otherwise.
  static btdx::Result<ReadableFile> Open(const std::filesystem::path& path);

  bool isOpen() const { return handle_ != kInvalidFile; }
  // The file's length in bytes; an error when the system cannot tell.
  btdx::Result<uint64_t> size() const;
  // Bytes obtained at `offset` (fewer than asked only at the end of the
  // file), or why the read failed (kIo, the system's words).
  btdx::Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const;
 private:
  // Copies that the system makes itself, from file to file, take the handle.
  friend class PendingFile;

  explicit ReadableFile(FileHandle handle) : handle_(handle) {}
  FileHandle handle_ = kInvalidFile;
};

}  // namespace btdx::platform
