/*
 * Inflates at most to the next block end in a call, so that the state between two blocks can be
 * saved and taken up by another cursor. A cursor from Start leaves header and checksum to zlib;
 * one from Resume begins inside the stream, so it runs zlib in raw mode, keeps the Adler-32 itself
 * and reads the trailer after the last block. Inflate records what Save needs, the last input byte
 * and whether it stopped between blocks, so Save must come before the next Inflate.
 */
#include "mount/zlib_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace btdx::mount {
namespace {

using format::Inflater;

constexpr size_t kWindow = 32 * 1024;
// Saved: the bits still to be read, the byte that holds them, the Adler-32
// so far (big-endian, as in the stream), then the window.
constexpr size_t kSavedHead = 1 + 1 + 4;

}  // namespace

ZlibCursor::ZlibCursor(bool raw) : raw_(raw) {
  ready_ = (raw ? inflateInit2(&z_, -MAX_WBITS) : inflateInit(&z_)) == Z_OK;
}

ZlibCursor::~ZlibCursor() {
  if (ready_) inflateEnd(&z_);
}

std::unique_ptr<ZlibCursor> ZlibCursor::Start() {
  auto cursor = std::make_unique<ZlibCursor>(false);
  return cursor->ready_ ? std::move(cursor) : nullptr;
}

std::unique_ptr<ZlibCursor> ZlibCursor::Resume(std::string_view saved) {
  if (saved.size() < kSavedHead || saved.size() > kSavedHead + kWindow) return nullptr;
  const auto bits = static_cast<unsigned char>(saved[0]);
  // A wholly unread byte would still be in the input, so at most 7 bits are left over.
  if (bits > 7) return nullptr;
  auto cursor = std::make_unique<ZlibCursor>(true);
  if (!cursor->ready_) return nullptr;
  z_stream& z = cursor->z_;
  // Deflate takes a byte's low bits first, so the unread ones are its top bits: with 3 left of
  // 0xB5, 0xB5 >> 5 gives 5.
  if (bits > 0) inflatePrime(&z, bits, static_cast<unsigned char>(saved[1]) >> (8 - bits));
  uint32_t check = 0;
  for (size_t i = 2; i < kSavedHead; ++i) check = check << 8 | static_cast<unsigned char>(saved[i]);
  cursor->check_ = check;
  const std::string_view window = saved.substr(kSavedHead);
  if (!window.empty() &&
      inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size())) != Z_OK) {
    return nullptr;
  }
  return cursor;
}

std::string ZlibCursor::Save() const {
  if (!betweenBlocks_) return {};
  std::vector<Bytef> window(kWindow);
  uInt length = 0;
  if (inflateGetDictionary(const_cast<z_stream*>(&z_), window.data(), &length) != Z_OK) return {};
  const uint32_t check = raw_ ? check_ : static_cast<uint32_t>(z_.adler);
  std::string saved(kSavedHead, '\0');
  saved[0] = static_cast<char>(z_.data_type & 7);
  saved[1] = static_cast<char>(lastByte_);
  for (size_t i = 0; i < 4; ++i) saved[2 + i] = static_cast<char>(check >> (24 - 8 * i));
  saved.append(reinterpret_cast<const char*>(window.data()), length);
  return saved;
}

Inflater::Step ZlibCursor::Inflate(std::span<const char> input, std::span<char> output) {
  Inflater::Step step;
  if (blocksDone_) return TakeTrailer(input, step);
  // zlib counts in unsigned int: larger pieces are taken in part.
  const auto inputCount = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  const auto outputCount = static_cast<uInt>(std::min<size_t>(output.size(), UINT_MAX));
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z_.avail_in = inputCount;
  z_.next_out = reinterpret_cast<Bytef*>(output.data());
  z_.avail_out = outputCount;
  // Z_BLOCK makes inflate return at a block end even when input and output room remain, so one
  // call may leave both unused.
  const int code = inflate(&z_, Z_BLOCK);
  step.consumed = inputCount - z_.avail_in;
  step.produced = outputCount - z_.avail_out;
  // A call that takes no input keeps the earlier byte, whose top bits may still be unread.
  if (step.consumed > 0) lastByte_ = static_cast<unsigned char>(input[step.consumed - 1]);
  if (raw_) {
    check_ = static_cast<uint32_t>(
        adler32(check_, reinterpret_cast<const Bytef*>(output.data()), static_cast<uInt>(step.produced)));
  }
  // zlib sets 128 when it stopped right after a block and 64 while in the last one, behind which
  // only the trailer follows.
  betweenBlocks_ = code == Z_OK && (z_.data_type & 128) != 0 && (z_.data_type & 64) == 0;
  switch (code) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress was possible: it needs more input
      return step;
    case Z_STREAM_END:
      // Here zlib has already compared the Adler-32 itself.
      if (!raw_) {
        step.ended = true;
        return step;
      }
      blocksDone_ = true;
      return TakeTrailer(input.subspan(step.consumed), step);
    case Z_NEED_DICT:
      step.broken = "the stream asks for a preset dictionary";
      return step;
    case Z_MEM_ERROR:
      step.broken = "out of memory while inflating";
      return step;
    default:
      step.broken = z_.msg != nullptr ? z_.msg : "the stream is not zlib data";
      return step;
  }
}

Inflater::Step ZlibCursor::TakeTrailer(std::span<const char> input, Inflater::Step step) {
  // The four bytes may come split over calls: with 3 held, the next call takes 1 and leaves the
  // rest of its input.
  const size_t taken = std::min(input.size(), trailer_.size() - trailerHave_);
  std::memcpy(trailer_.data() + trailerHave_, input.data(), taken);
  trailerHave_ += taken;
  step.consumed += taken;
  if (trailerHave_ < trailer_.size()) return step;
  uint32_t stored = 0;
  for (const unsigned char byte : trailer_) stored = stored << 8 | byte;
  if (stored == check_) {
    step.ended = true;
  } else {
    step.broken = "incorrect data check";
  }
  return step;
}

}  // namespace btdx::mount
