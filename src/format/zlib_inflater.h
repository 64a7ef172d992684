// The inflater that every build has: zlib's.
#pragma once

#include <memory>

#include "format/inflater.h"

namespace btdx::format {

class ZlibInflater final : public Inflater {
 public:
  ZlibInflater();
  ~ZlibInflater() override;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  // False when zlib could not set the stream up (no memory).
  bool ready() const { return ready_; }

  Step Inflate(std::span<const char> input, std::span<char> output) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

}  // namespace btdx::format
