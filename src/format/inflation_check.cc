#include "format/inflation_check.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace btdx::format {
namespace {

// The pieces in which a stream is read and its bytes handed on.
constexpr size_t kPackedPiece = 256 * 1024;
constexpr size_t kInflatedPiece = 256 * 1024;

}  // namespace

Error InflationCheck::CutShort() {
  return Error::Damaged("stream cut short: its packed size ends before the stream does");
}

Status InflationCheck::Take(const Inflater::Step& step) {
  if (!step.broken.empty()) return Error::Damaged("stream broken: " + step.broken);
  if (step.consumed == 0 && step.produced == 0 && !step.ended) {
    return Error::Damaged("stream broken: inflating makes no progress");
  }
  input_ += step.consumed;
  if (step.produced > size_ - output_) {
    return Error::Damaged("inflates to more than its size of " + std::to_string(size_) + " bytes");
  }
  output_ += step.produced;
  return Ok();
}

Status InflationCheck::Ended() const {
  if (output_ != size_) {
    return Error::Damaged("inflates to " + std::to_string(output_) + " bytes, not its size of " +
                          std::to_string(size_));
  }
  if (input_ < packedSize_) {
    return Error::Damaged(std::to_string(packedSize_ - input_) + " bytes left over after the end of the stream");
  }
  return Ok();
}

Status InflateEntry(const Entry& entry, InflaterKind kind, const ReadStoredBytes& read, ByteSink& sink) {
  const std::unique_ptr<Inflater> stream = NewInflater(kind);
  if (!stream) return Error::NoMemory("out of memory while inflating");
  std::vector<char> input(std::min<size_t>(entry.packedSize, kPackedPiece));
  // One byte beyond the size is enough to see a stream that outgrows it.
  std::vector<char> output(static_cast<size_t>(std::min<uint64_t>(uint64_t{entry.size} + 1, kInflatedPiece)));
  InflationCheck check(entry);
  uint64_t inputAt = entry.offset;
  uint64_t inputLeft = entry.packedSize;
  std::span<const char> pending;
  for (bool ended = false; !ended;) {
    if (pending.empty()) {
      if (inputLeft == 0) return InflationCheck::CutShort();
      const auto count = static_cast<size_t>(std::min<uint64_t>(inputLeft, input.size()));
      const std::span<char> bytes(input.data(), count);
      if (Status got = read(inputAt, bytes); !got) return got;
      pending = bytes;
      inputAt += count;
      inputLeft -= count;
    }
    const Inflater::Step step = stream->Inflate(pending, output);
    if (Status taken = check.Take(step); !taken) return taken;
    pending = pending.subspan(step.consumed);
    if (step.produced > 0 && !sink.Write(std::span<const char>(output.data(), step.produced))) {
      return Error::Refused("the bytes could not be written");
    }
    ended = step.ended;
  }
  return check.Ended();
}

}  // namespace btdx::format
