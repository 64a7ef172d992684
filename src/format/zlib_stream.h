// One zlib stream being inflated, fed and drained in pieces of the caller's
// choosing: memory stays the same whatever the stream's length.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace btdx::format {

class ZlibStream {
 public:
  ZlibStream();
  ~ZlibStream();
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  // False when zlib could not set the stream up (no memory).
  bool ready() const { return ready_; }

  struct Step {
    size_t consumed = 0;  // bytes of the input taken
    size_t produced = 0;  // bytes put at the start of the output
    bool ended = false;   // the stream's end (and its checksum) was reached
    std::string broken;   // non-empty: why the stream cannot go on
  };
  // Inflates from `input` into `output` until one of them is used up or the
  // stream ends.
  Step Inflate(std::span<const char> input, std::span<char> output);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

}  // namespace btdx::format
