#include "format/keyed_hash.h"

#include <array>
#include <bit>
#include <cstring>
#include <random>

namespace btdx::format {
namespace {

struct Key {
  uint64_t k0, k1;
};

// Drawn once, at the first hash, from the system's source of randomness.
const Key& ProcessKey() {
  static const Key key = [] {
    std::random_device device;
    const auto draw = [&device] { return uint64_t{device()} << 32 | device(); };
    const uint64_t k0 = draw();
    return Key{k0, draw()};
  }();
  return key;
}

constexpr uint64_t RotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

uint64_t Little64At(const char* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, value >>= 8) swapped = (swapped << 8) | (value & 0xFF);
    value = swapped;
  }
  return value;
}

class SipState {
 public:
  SipState(uint64_t k0, uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ull), v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull), v3_(k1 ^ 0x7465646279746573ull) {}

  void Compress(uint64_t word) {
    v3_ ^= word;
    Round();
    v0_ ^= word;
  }

  uint64_t Finish() {
    v2_ ^= 0xFF;
    Round();
    Round();
    Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void Round() {
    v0_ += v1_;
    v1_ = RotateLeft(v1_, 13);
    v1_ ^= v0_;
    v0_ = RotateLeft(v0_, 32);
    v2_ += v3_;
    v3_ = RotateLeft(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = RotateLeft(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = RotateLeft(v1_, 17);
    v1_ ^= v2_;
    v2_ = RotateLeft(v2_, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
};

}  // namespace

uint64_t KeyedHash(std::string_view bytes, uint64_t salt) {
  const Key& key = ProcessKey();
  SipState state(key.k0 ^ salt, key.k1);
  const size_t whole = bytes.size() & ~size_t{7};
  for (size_t at = 0; at < whole; at += 8) state.Compress(Little64At(bytes.data() + at));
  // The last word: the bytes left over and the length's low byte on top.
  // (An empty view may have no bytes to point at, which memcpy must not be
  // given even for nothing.)
  std::array<char, 8> tail{};
  if (whole < bytes.size()) std::memcpy(tail.data(), bytes.data() + whole, bytes.size() - whole);
  tail[7] = static_cast<char>(bytes.size() & 0xFF);
  state.Compress(Little64At(tail.data()));
  return state.Finish();
}

}  // namespace btdx::format
