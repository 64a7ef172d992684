/*
 * Drives one zlib stream across many calls. The z_stream in State carries the progress, while the
 * buffers are set anew on each call, so the caller must offer again any input that was not
 * consumed. zlib's return codes are turned into the fields of Step.
 */
#include "format/zlib_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace btdx::format {

struct ZlibInflater::State {
  z_stream z{};
};

ZlibInflater::ZlibInflater() : state_(std::make_unique<State>()) {
  ready_ = inflateInit(&state_->z) == Z_OK;
}

ZlibInflater::~ZlibInflater() {
  // Only a stream that inflateInit set up has anything to release.
  if (ready_) inflateEnd(&state_->z);
}

ZlibInflater::Step ZlibInflater::Inflate(std::span<const char> input, std::span<char> output) {
  z_stream& z = state_->z;
  // zlib counts in unsigned int: larger pieces are taken in part.
  const auto inputCount = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  const auto outputCount = static_cast<uInt>(std::min<size_t>(output.size(), UINT_MAX));
  // next_in may be declared without const, but inflate only reads the input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = inputCount;
  z.next_out = reinterpret_cast<Bytef*>(output.data());
  z.avail_out = outputCount;
  const int code = inflate(&z, Z_NO_FLUSH);
  Step step;
  // zlib counts avail_in down: 100 offered and 30 left means 70 consumed.
  step.consumed = inputCount - z.avail_in;
  step.produced = outputCount - z.avail_out;
  switch (code) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress was possible: it needs more input
      break;
    case Z_STREAM_END:
      step.ended = true;
      break;
    case Z_NEED_DICT:
      step.broken = "the stream asks for a preset dictionary";
      break;
    case Z_MEM_ERROR:
      step.broken = "out of memory while inflating";
      break;
    default:
      step.broken = z.msg != nullptr ? z.msg : "the stream is not zlib data";
      break;
  }
  return step;
}

}  // namespace btdx::format
