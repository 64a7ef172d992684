// The inflater that every build has: zlib's. It saves only after a deflate
// block (where it is asked to, it stops after each), as the bits of the stream's last byte still
// to be read, the checksum so far and the last 32 KiB of output. A resumed
// inflater inflates raw deflate data and checks the stream's trailing
// Adler-32 itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "format/inflater.h"

namespace btdx::format {

class ZlibInflater final : public Inflater {
 public:
  // Stops after each block when `stopAfterBlocks`. Null without memory.
  static std::unique_ptr<ZlibInflater> Start(bool stopAfterBlocks);
  // Stops after each block. Null when `saved` is not what Save gave, or
  // without memory.
  static std::unique_ptr<ZlibInflater> Resume(std::string_view saved);

  // At the start of a zlib stream, or (`raw`) of raw deflate data whose
  // trailing Adler-32 it checks itself. Start and Resume make it ready.
  ZlibInflater(bool raw, bool stopAfterBlocks);
  ~ZlibInflater() override;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  Step Inflate(std::span<const char> input, std::span<char> output) override;
  std::string Save() const override;

 private:
  struct State;
  // After a raw stream's last block: its Adler-32, taken from `input`.
  Step TakeTrailer(std::span<const char> input, Step step);

  std::unique_ptr<State> state_;
};

}  // namespace btdx::format
