// Where an archive's bytes come from: read at any offset, by several
// threads at once, and of a known size. A file of the system is one source,
// bytes in memory another, and a caller may bring its own.
//
// Thread safety: ReadAt and size may be called from several threads at
// once; each read names its own offset, so no shared position moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace btdx::format {

class FileSource;

class ByteSource {
 public:
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // The length of the bytes; an error when it cannot be told.
  virtual Result<uint64_t> size() const = 0;
  // Fills `buffer` with the bytes at `offset`: the count obtained, fewer than
  // asked only at the end of the bytes (0 at or past it), or why the read
  // failed (kIo).
  virtual Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const = 0;

  // The file of the system these bytes are, when they are one: writers that
  // can have the system copy from file to file ask for it. Null otherwise.
  // Asked without a virtual call, as it may be once per entry written.
  const FileSource* systemFile() const { return systemFile_; }

 protected:
  ByteSource() = default;
  // For the system's file source alone: it names itself.
  explicit ByteSource(const FileSource* self) : systemFile_(self) {}

 private:
  const FileSource* systemFile_ = nullptr;
};

}  // namespace btdx::format
