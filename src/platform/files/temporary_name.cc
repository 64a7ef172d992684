#include "platform/files/temporary_name.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace btdx::platform {

std::string TemporaryName() {
  // A random start, so that two runs in the same folder rarely meet; the
  // count keeps the names of one run apart.
  static std::atomic<uint64_t> next = [] {
    std::random_device entropy;
    return (uint64_t{entropy()} << 32) ^ entropy();
  }();
  const uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".btdx-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xf];
  return name + ".part";
}

}  // namespace btdx::platform
