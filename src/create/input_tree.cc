#include "create/input_tree.h"

#include <vector>

namespace btdx::create {
namespace {

// The buffer of a copy that the system cannot make itself: large enough
// that the calls cost little beside the bytes.
constexpr uint64_t kCopyBuffer = 256 << 10;

}  // namespace

int64_t InputFile::CopyInto(uint64_t offset, uint64_t count, ArchiveOutput& target, uint64_t targetOffset) {
  return CopyThroughBuffer(*this, offset, count, target, targetOffset).copied;
}

BufferedCopy CopyThroughBuffer(InputFile& file, uint64_t offset, uint64_t count, ArchiveOutput& target,
                               uint64_t targetOffset) {
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBuffer)));
  BufferedCopy outcome;
  uint64_t copied = 0;
  while (copied < count) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(count - copied, buffer.size()));
    const int64_t got = file.ReadAt(offset + copied, {buffer.data(), want});
    if (got < 0) {
      outcome.copied = -1;
      return outcome;
    }
    if (got == 0) break;
    outcome.written = target.WriteAt({buffer.data(), static_cast<size_t>(got)}, targetOffset + copied);
    if (!outcome.written) {
      outcome.copied = -1;
      return outcome;
    }
    copied += static_cast<uint64_t>(got);
  }
  outcome.copied = static_cast<int64_t>(copied);
  return outcome;
}

}  // namespace btdx::create
