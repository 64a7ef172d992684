#include "format/source_copy.h"

#include <algorithm>
#include <vector>

namespace btdx::format {
namespace {

constexpr uint64_t kBufferPiece = 256 << 10;

}  // namespace

Status CopyThroughBuffer(const ByteSource& source, uint64_t from, uint64_t count, uint64_t to,
                         const std::function<Status(std::span<const char>, uint64_t)>& write,
                         const std::function<bool(uint64_t)>& pieceDone) {
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kBufferPiece)));
  while (count > 0) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    const Result<size_t> got = source.ReadAt(from, {buffer.data(), want});
    if (!got) return got.error().Within("cannot read the archive");
    if (got.value() == 0) return Error::Damaged("the archive ends before the entry does");
    if (Status written = write({buffer.data(), got.value()}, to); !written) return written;
    from += got.value();
    to += got.value();
    count -= got.value();
    if (!pieceDone(got.value())) return Error::Stopped("the caller asked to stop");
  }
  return Ok();
}

}  // namespace btdx::format
