/*
 * Hands an open folder's handle from one object to another, so that only the last holder closes
 * it.
 */
#include "platform/output_folder.h"

namespace platform {

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : handle_(other.handle_), form_(other.form_), path_(std::move(other.path_)) {
  other.handle_ = kInvalidFile;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    // Overwriting the handle first would leave the folder held so far open.
    Close();
    handle_ = other.handle_;
    form_ = other.form_;
    path_ = std::move(other.path_);
    other.handle_ = kInvalidFile;
  }
  return *this;
}

OutputFolder::~OutputFolder() { Close(); }

}  // namespace platform
