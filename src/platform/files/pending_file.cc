#include "platform/files/pending_file.h"

namespace btdx::platform {

PendingFile::PendingFile(PendingFile&& other) noexcept
    : handle_(other.handle_),
      folder_(other.folder_),
      temporaryName_(std::move(other.temporaryName_)),
      folderPath_(std::move(other.folderPath_)),
      form_(other.form_),
      roomReserved_(other.roomReserved_) {
  other.handle_ = kInvalidFile;
  other.temporaryName_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    handle_ = other.handle_;
    folder_ = other.folder_;
    temporaryName_ = std::move(other.temporaryName_);
    folderPath_ = std::move(other.folderPath_);
    form_ = other.form_;
    roomReserved_ = other.roomReserved_;
    other.handle_ = kInvalidFile;
    other.temporaryName_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { Discard(); }

}  // namespace btdx::platform
