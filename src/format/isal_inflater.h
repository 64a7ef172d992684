// ISA-L's inflater: the same outcomes as zlib's for every stream, several
// times faster on x86. Built where the build found ISA-L (BTDX_ISAL).
#pragma once

#include <memory>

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

 private:
  struct State;
  // Takes the stream's header from the front of `input`; how many bytes
  // it took. Says in `broken` why a header is refused.
  size_t TakeHeader(std::span<const char> input, std::string& broken);

  std::unique_ptr<State> state_;
};

}  // namespace btdx::format
