/*
 * Parses decimal digits with an optional unit letter, testing for overflow before each step that
 * could cause it.
 */
#include "mount/byte_count.h"

#include <limits>

namespace btdx::mount {

std::optional<uint64_t> ParseByteCount(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: break;
    }
  }
  if (shift > 0) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Asks whether count * 10 + digit would exceed the maximum, without computing it.
    if (count > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  // With G the limit is 2^34 - 1, as 2^34 shifted by 30 needs a 65th bit.
  if (count > std::numeric_limits<uint64_t>::max() >> shift) return std::nullopt;
  return count << shift;
}

}  // namespace btdx::mount
