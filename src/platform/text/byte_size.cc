#include "platform/text/byte_size.h"

namespace btdx::platform {

std::string ClassicByteSizeText(int64_t size) {
  if (size < 1024) return std::to_string(size) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  const auto bytes = static_cast<uint64_t>(size);
  // The first unit in which the count stays below 1000 (EB holds any size).
  int unit = 0;
  int shift = 10;
  while (unit < 5 && bytes >= (uint64_t{1000} << shift)) ++unit, shift += 10;
  const uint64_t whole = bytes >> shift;
  uint64_t rest = bytes & ((uint64_t{1} << shift) - 1);
  std::string text = std::to_string(whole);
  // Three significant digits in all; digits beyond them are cut, not rounded.
  // rest < 2^60, so rest * 10 never overflows.
  const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
  if (decimals > 0) text += '.';
  for (int i = 0; i < decimals; ++i) {
    rest *= 10;
    text += static_cast<char>('0' + (rest >> shift));
    rest &= (uint64_t{1} << shift) - 1;
  }
  return text + " " + kUnits[unit];
}

}  // namespace btdx::platform
