#include "format/isal_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/stream_pointers.h"

namespace btdx::format {
namespace {

// The two header bytes, and the preset dictionary's id after them when the
// header asks for one.
constexpr size_t kHeaderSize = 2;
constexpr size_t kDictionaryIdSize = 4;
constexpr unsigned kPresetDictionary = 0x20;

// zlib's checks of the header, in zlib's order and words, so that both
// inflaters refuse the same headers: ISA-L's own reading of the header
// differs (it takes the window size as a limit on distances, where zlib
// keeps a whole window whatever the header says).
const char* HeaderFault(unsigned first, unsigned second) {
  if ((first << 8 | second) % 31 != 0) return "incorrect header check";
  if ((first & 0x0f) != 8) return "unknown compression method";
  if ((first >> 4) + 8 > 15) return "invalid window size";
  return nullptr;
}

const char* Reason(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    default: return "the stream is not zlib data";
  }
}

}  // namespace

// ISA-L's state comes last, so that a saved state ends with the valid part
// of its output buffer.
struct IsalInflater::State {
  std::array<unsigned char, kHeaderSize + kDictionaryIdSize> header{};
  size_t headerHave = 0;
  bool headerDone = false;
  // Deflate data handed to ISA-L, and what of it was reported taken: the
  // difference, at most a word, sits in ISA-L's read-ahead and comes again
  // at the front of the next input.
  uint64_t handed = 0;
  uint64_t reported = 0;
  inflate_state isal;
};

// ISA-L sets up what it reads of its state itself: its large buffers are
// left as they come, for entries of a few bytes.
IsalInflater::IsalInflater() : state_(std::make_unique_for_overwrite<State>()) {
  isal_inflate_init(&state_->isal);
  // The header is read here; ISA-L inflates the deflate data and checks the
  // Adler-32 that follows it.
  state_->isal.crc_flag = ISAL_ZLIB_NO_HDR_VER;
}

IsalInflater::~IsalInflater() = default;

namespace {

// The saved part of ISA-L's state: all of it up to the output that it keeps
// for later bytes to refer to, and that output up to its valid end.
size_t SavedSize(const inflate_state& isal) {
  const auto valid = std::clamp<int32_t>(isal.tmp_out_valid, 0, sizeof isal.tmp_out_buffer);
  return offsetof(inflate_state, tmp_out_buffer) + static_cast<size_t>(valid);
}

}  // namespace

// ISA-L's state holds no pointer that outlives a call, and keeps the output
// that later bytes may refer to in its own buffer: copied, it goes on
// anywhere, with any output buffer.
std::string IsalInflater::Save() const {
  const State& s = *state_;
  const auto* bytes = reinterpret_cast<const char*>(&s);
  return std::string(bytes, offsetof(State, isal) + SavedSize(s.isal));
}

std::unique_ptr<IsalInflater> IsalInflater::Resume(std::string_view saved) {
  constexpr size_t kLeast = offsetof(State, isal) + offsetof(inflate_state, tmp_out_buffer);
  if (saved.size() < kLeast || saved.size() > sizeof(State)) return nullptr;
  auto inflater = std::make_unique<IsalInflater>();
  State& s = *inflater->state_;
  std::memcpy(&s, saved.data(), saved.size());
  if (offsetof(State, isal) + SavedSize(s.isal) != saved.size()) return nullptr;
  return inflater;
}

size_t IsalInflater::TakeHeader(std::span<const char> input, std::string& broken) {
  State& s = *state_;
  size_t taken = 0;
  const auto takeUpTo = [&](size_t count) {
    while (s.headerHave < count && taken < input.size()) {
      s.header[s.headerHave++] = static_cast<unsigned char>(input[taken++]);
    }
    return s.headerHave >= count;
  };
  if (!takeUpTo(kHeaderSize)) return taken;
  if (const char* fault = HeaderFault(s.header[0], s.header[1])) {
    broken = fault;
    return taken;
  }
  if ((s.header[1] & kPresetDictionary) == 0) {
    s.headerDone = true;
  } else if (takeUpTo(kHeaderSize + kDictionaryIdSize)) {
    broken = "the stream asks for a preset dictionary";
  }
  return taken;
}

Inflater::Step IsalInflater::Inflate(std::span<const char> input, std::span<char> output) {
  Step step;
  State& s = *state_;
  if (!s.headerDone) {
    step.consumed = TakeHeader(input, step.broken);
    if (!s.headerDone) return step;
    input = input.subspan(step.consumed);
  }
  // What ISA-L holds already comes again first.
  input = input.subspan(static_cast<size_t>(std::min<uint64_t>(s.handed - s.reported, input.size())));
  inflate_state& isal = s.isal;
  const auto [inputCount, outputCount] = PointStreamAt(isal, input, output);
  const int code = isal_inflate(&isal);
  s.handed += inputCount - isal.avail_in;
  step.produced = outputCount - isal.avail_out;
  if (code < 0) {
    step.broken = Reason(code);
    return step;
  }
  step.ended = isal.block_state == ISAL_BLOCK_FINISH;
  // ISA-L reads ahead by whole words. When it stopped for want of input,
  // all it holds belongs to the stream; when the stream ended, or the
  // output filled up first, the bytes it holds may lie past the stream's
  // checksum, and are not reported taken.
  uint64_t taken = s.handed;
  if (step.ended || isal.avail_out == 0) {
    taken = std::max(s.reported, s.handed - static_cast<uint64_t>(isal.read_in_length / 8));
  }
  step.consumed += static_cast<size_t>(taken - s.reported);
  s.reported = taken;
  return step;
}

}  // namespace btdx::format
