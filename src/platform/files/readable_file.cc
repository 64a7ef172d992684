#include "platform/files/readable_file.h"

namespace btdx::platform {

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kInvalidFile;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    CloseFile(handle_);
    handle_ = other.handle_;
    other.handle_ = kInvalidFile;
  }
  return *this;
}

ReadableFile::~ReadableFile() { CloseFile(handle_); }

}  // namespace btdx::platform
