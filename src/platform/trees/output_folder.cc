#include "platform/trees/output_folder.h"

namespace btdx::platform {

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : handle_(other.handle_), form_(other.form_), path_(std::move(other.path_)) {
  other.handle_ = kInvalidFile;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    form_ = other.form_;
    path_ = std::move(other.path_);
    other.handle_ = kInvalidFile;
  }
  return *this;
}

OutputFolder::~OutputFolder() { Close(); }

}  // namespace btdx::platform
