#include "create/input_tree.h"

#include <vector>

namespace btdx::create {
namespace {

// The buffer of a copy that the system cannot make itself: large enough
// that the calls cost little beside the bytes.
constexpr uint64_t kCopyBuffer = 256 << 10;

}  // namespace

Result<uint64_t> InputFile::CopyInto(uint64_t offset, uint64_t count, ArchiveOutput& target,
                                     uint64_t targetOffset) {
  BufferedCopy copy = CopyThroughBuffer(*this, offset, count, target, targetOffset);
  if (!copy.written) return copy.written.error();
  return std::move(copy.copied);
}

BufferedCopy CopyThroughBuffer(InputFile& file, uint64_t offset, uint64_t count, ArchiveOutput& target,
                               uint64_t targetOffset) {
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBuffer)));
  BufferedCopy outcome;
  uint64_t copied = 0;
  while (copied < count) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(count - copied, buffer.size()));
    const Result<size_t> got = file.ReadAt(offset + copied, {buffer.data(), want});
    if (!got) {
      outcome.copied = got.error();
      return outcome;
    }
    if (got.value() == 0) break;
    outcome.written = target.WriteAt({buffer.data(), got.value()}, targetOffset + copied);
    if (!outcome.written) return outcome;
    copied += got.value();
  }
  outcome.copied = copied;
  return outcome;
}

}  // namespace btdx::create
