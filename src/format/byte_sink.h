// Where the bytes of an entry go, piece by piece.
#pragma once

#include <span>

namespace btdx::format {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next piece; false stops the reading (the sink could not keep it).
  virtual bool Write(std::span<const char> bytes) = 0;
};

}  // namespace btdx::format
