// Points a C inflater's stream at the caller's input and output, as zlib's
// z_stream and ISA-L's inflate_state both name the fields. Both count in
// 32 bits: larger pieces are handed in part.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace btdx::format {

struct HandedCounts {
  uint32_t input;
  uint32_t output;
};

template <typename Stream>
HandedCounts PointStreamAt(Stream& stream, std::span<const char> input, std::span<char> output) {
  const HandedCounts counts{static_cast<uint32_t>(std::min<size_t>(input.size(), UINT32_MAX)),
                            static_cast<uint32_t>(std::min<size_t>(output.size(), UINT32_MAX))};
  // The libraries take non-const input pointers but never write through them.
  stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char*>(input.data()));
  stream.avail_in = counts.input;
  stream.next_out = reinterpret_cast<decltype(stream.next_out)>(output.data());
  stream.avail_out = counts.output;
  return counts;
}

}  // namespace btdx::format
