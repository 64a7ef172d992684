// The record reader: a file opened by system-code-page name and read as
// 32-bit values, with the open-file list that closes whatever is still open
// when the process ends.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/values.h"

namespace btdx {

// Names one opening; none (id 0) when the open failed. Ids are never reused,
// so a stale one is simply not open any more.
struct FileObject {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// Opens an existing file for reading, letting others read and write it.
FileObject OpenFileObject(const Text& fileName);
// Moves to `distance` from the start. The new position's low 32 bits, or
// 0xFFFFFFFF when the seek failed; 0 when the object is not open.
uint32_t SeekFileObject(FileObject file, int32_t distance);
// Reads one little-endian 32-bit value into each variable, in order. Every
// variable from the one where the file ended on is 0, apart from the bytes
// that did arrive for it. False when the object is not open or a read failed.
bool ReadIntoVariables(FileObject file, std::span<int32_t> variables);
// Closing an object that is not open does nothing.
void CloseFileObject(FileObject file);
// The open-file hook: closes every object still open, newest first.
void CloseAllFileObjects();

// Closes its object when it goes out of scope.
class ScopedFileObject {
 public:
  explicit ScopedFileObject(FileObject file) : file_(file) {}
  ~ScopedFileObject() { CloseFileObject(file_); }
  ScopedFileObject(const ScopedFileObject&) = delete;
  ScopedFileObject& operator=(const ScopedFileObject&) = delete;
  FileObject Get() const { return file_; }

 private:
  FileObject file_;
};

}  // namespace btdx
