// ISA-L's inflater: the same outcomes as zlib's for every stream, several
// times faster on x86. Built where the build found ISA-L (BTDX_ISAL).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "format/inflater.h"

namespace btdx::format {

class IsalInflater final : public Inflater {
 public:
  IsalInflater();
  ~IsalInflater() override;
  IsalInflater(const IsalInflater&) = delete;
  IsalInflater& operator=(const IsalInflater&) = delete;

  bool ready() const { return state_ != nullptr; }

  Step Inflate(std::span<const char> input, std::span<char> output) override;

  // Where the stream stands now, wherever Inflate left it: the bytes from
  // which Resume goes on, fed from the first input byte not yet reported
  // taken. About 54 KiB, most of it the last 32 KiB of output, which later
  // bytes may refer to.
  std::string Save() const override;
  // An inflater that goes on from what Save gave; null when `saved` is not
  // such bytes or there is no memory.
  static std::unique_ptr<IsalInflater> Resume(std::string_view saved);

 private:
  struct State;
  // Takes the stream's header from the front of `input`; how many bytes
  // it took. Says in `broken` why a header is refused.
  size_t TakeHeader(std::span<const char> input, std::string& broken);

  std::unique_ptr<State> state_;
};

}  // namespace btdx::format
