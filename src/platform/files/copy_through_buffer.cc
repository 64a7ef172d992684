#include "platform/files/copy_through_buffer.h"

#include <algorithm>
#include <memory>

namespace btdx::platform {
namespace {
constexpr int64_t kCopyPiece = 256 * 1024;
}  // namespace

int64_t CopyThroughBuffer(FileHandle source, FileHandle target, int64_t count) {
  const auto buffer = std::make_unique<char[]>(kCopyPiece);
  int64_t copied = 0;
  while (copied < count) {
    const auto want = static_cast<uint32_t>(std::min(count - copied, kCopyPiece));
    const int64_t got = ReadFileInto(source, buffer.get(), want);
    if (got <= 0) break;
    if (WriteFileFrom(target, buffer.get(), static_cast<uint32_t>(got)) != got) return -1;
    copied += got;
  }
  return copied;
}

}  // namespace btdx::platform
