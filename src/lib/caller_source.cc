#include "lib/caller_source.h"

#include <algorithm>
#include <string>

namespace btdx::lib {

CallerSource::~CallerSource() {
  if (release_ != nullptr) release_(user_);
}

Result<size_t> CallerSource::ReadAt(uint64_t offset, std::span<char> buffer) const {
  if (offset >= size_ || buffer.empty()) return size_t{0};
  // The caller is never asked past the size it gave.
  const size_t asked = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - offset));
  size_t got = 0;
  if (readAt_(user_, offset, buffer.data(), asked, &got) != 0) {
    return Error::Io("the caller's reader failed at offset " + std::to_string(offset));
  }
  if (got > asked) {
    return Error::Io("the caller's reader gave " + std::to_string(got) + " bytes where " +
                     std::to_string(asked) + " were asked");
  }
  return got;
}

}  // namespace btdx::lib
