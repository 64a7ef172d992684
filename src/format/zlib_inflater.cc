#include "format/zlib_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/stream_pointers.h"

namespace btdx::format {
namespace {

constexpr size_t kWindow = 32 * 1024;
// Saved: the bits still to be read, the byte that holds them, the Adler-32
// so far (big-endian, as in the stream), then the window.
constexpr size_t kSavedHead = 1 + 1 + 4;

}  // namespace

struct ZlibInflater::State {
  State(bool isRaw, bool stops) : raw(isRaw), stopAfterBlocks(stops) {}

  z_stream z{};
  bool ready = false;
  const bool raw;               // resumed: raw deflate, the checksum kept here
  const bool stopAfterBlocks;   // each call ends with a block, so that Save finds a place
  uint32_t check = 1;           // raw: the Adler-32 of the output so far
  bool betweenBlocks = false;   // the last call stopped after a block, not the last one
  unsigned char lastByte = 0;   // the last input byte taken
  bool blocksDone = false;      // raw: the last block is done, the trailer is due
  std::array<unsigned char, 4> trailer{};
  size_t trailerHave = 0;
};

ZlibInflater::ZlibInflater(bool raw, bool stopAfterBlocks)
    : state_(std::make_unique<State>(raw, stopAfterBlocks)) {
  state_->ready = (raw ? inflateInit2(&state_->z, -MAX_WBITS) : inflateInit(&state_->z)) == Z_OK;
}

ZlibInflater::~ZlibInflater() {
  if (state_->ready) inflateEnd(&state_->z);
}

std::unique_ptr<ZlibInflater> ZlibInflater::Start(bool stopAfterBlocks) {
  auto inflater = std::make_unique<ZlibInflater>(false, stopAfterBlocks);
  return inflater->state_->ready ? std::move(inflater) : nullptr;
}

std::unique_ptr<ZlibInflater> ZlibInflater::Resume(std::string_view saved) {
  if (saved.size() < kSavedHead || saved.size() > kSavedHead + kWindow) return nullptr;
  const auto bits = static_cast<unsigned char>(saved[0]);
  if (bits > 7) return nullptr;
  auto inflater = std::make_unique<ZlibInflater>(true, true);
  State& s = *inflater->state_;
  if (!s.ready) return nullptr;
  if (bits > 0) inflatePrime(&s.z, bits, static_cast<unsigned char>(saved[1]) >> (8 - bits));
  uint32_t check = 0;
  for (size_t i = 2; i < kSavedHead; ++i) check = check << 8 | static_cast<unsigned char>(saved[i]);
  s.check = check;
  const std::string_view window = saved.substr(kSavedHead);
  if (!window.empty() &&
      inflateSetDictionary(&s.z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size())) != Z_OK) {
    return nullptr;
  }
  return inflater;
}

std::string ZlibInflater::Save() const {
  const State& s = *state_;
  // Only a call that was to stop after a block says surely where it stands.
  if (!s.stopAfterBlocks || !s.betweenBlocks) return {};
  std::vector<Bytef> window(kWindow);
  uInt length = 0;
  if (inflateGetDictionary(const_cast<z_stream*>(&s.z), window.data(), &length) != Z_OK) return {};
  const uint32_t check = s.raw ? s.check : static_cast<uint32_t>(s.z.adler);
  std::string saved(kSavedHead, '\0');
  saved[0] = static_cast<char>(s.z.data_type & 7);
  saved[1] = static_cast<char>(s.lastByte);
  for (size_t i = 0; i < 4; ++i) saved[2 + i] = static_cast<char>(check >> (24 - 8 * i));
  saved.append(reinterpret_cast<const char*>(window.data()), length);
  return saved;
}

Inflater::Step ZlibInflater::Inflate(std::span<const char> input, std::span<char> output) {
  State& s = *state_;
  z_stream& z = s.z;
  Step step;
  if (s.blocksDone) return TakeTrailer(input, step);
  static_assert(sizeof(uInt) == sizeof(uint32_t));
  const auto [inputCount, outputCount] = PointStreamAt(z, input, output);
  // Each return copies the last output into zlib's window: stopping after
  // every block is for readers that save.
  const int code = inflate(&z, s.stopAfterBlocks ? Z_BLOCK : Z_NO_FLUSH);
  step.consumed = inputCount - z.avail_in;
  step.produced = outputCount - z.avail_out;
  if (step.consumed > 0) s.lastByte = static_cast<unsigned char>(input[step.consumed - 1]);
  if (s.raw) {
    s.check = static_cast<uint32_t>(
        adler32(s.check, reinterpret_cast<const Bytef*>(output.data()), static_cast<uInt>(step.produced)));
  }
  s.betweenBlocks = code == Z_OK && (z.data_type & 128) != 0 && (z.data_type & 64) == 0;
  switch (code) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress was possible: it needs more input
      return step;
    case Z_STREAM_END:
      if (!s.raw) {
        step.ended = true;
        return step;
      }
      s.blocksDone = true;
      return TakeTrailer(input.subspan(step.consumed), step);
    case Z_NEED_DICT:
      step.broken = "the stream asks for a preset dictionary";
      return step;
    case Z_MEM_ERROR:
      step.broken = "out of memory while inflating";
      return step;
    default:
      step.broken = z.msg != nullptr ? z.msg : "the stream is not zlib data";
      return step;
  }
}

Inflater::Step ZlibInflater::TakeTrailer(std::span<const char> input, Step step) {
  State& s = *state_;
  const size_t taken = std::min(input.size(), s.trailer.size() - s.trailerHave);
  if (taken > 0) std::memcpy(s.trailer.data() + s.trailerHave, input.data(), taken);
  s.trailerHave += taken;
  step.consumed += taken;
  if (s.trailerHave < s.trailer.size()) return step;
  uint32_t stored = 0;
  for (const unsigned char byte : s.trailer) stored = stored << 8 | byte;
  if (stored == s.check) {
    step.ended = true;
  } else {
    step.broken = "incorrect data check";
  }
  return step;
}

}  // namespace btdx::format
