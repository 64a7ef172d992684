#include "platform/files/held_file.h"

#include <utility>

namespace btdx::platform {

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)),
      known_(std::exchange(other.known_, false)),
      device_(other.device_),
      index_(other.index_),
      size_(other.size_),
      names_(other.names_),
      modified_(other.modified_),
      mode_(other.mode_),
      owner_(other.owner_),
      group_(other.group_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    LetGo();
    handle_ = std::exchange(other.handle_, kInvalidFile);
    known_ = std::exchange(other.known_, false);
    device_ = other.device_;
    index_ = other.index_;
    size_ = other.size_;
    names_ = other.names_;
    modified_ = other.modified_;
    mode_ = other.mode_;
    owner_ = other.owner_;
    group_ = other.group_;
  }
  return *this;
}

HeldFile::~HeldFile() { LetGo(); }

}  // namespace btdx::platform
