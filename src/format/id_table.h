// A hash set of 32-bit ids whose keys live elsewhere: the table holds only
// the ids, so a set of a million names costs a few bytes each, and the
// caller says how an id hashes and whether it is the one sought.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace btdx::format {

class IdTable {
 public:
  // The id among those held that `isSought` accepts, looking only at ids
  // whose key hashed to `hash`.
  template <typename IsSought>
  std::optional<uint32_t> Find(uint64_t hash, IsSought&& isSought) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = Home(hash);; at = (at + 1) & (slots_.size() - 1)) {
      const uint32_t held = slots_[at];
      if (held == kEmpty) return std::nullopt;
      if (isSought(held - 1)) return held - 1;
    }
  }

  // Adds `id`, whose key hashes to `hash` and is not held yet. `hashOf(id)`
  // gives the hash of an id held, for when the table grows.
  template <typename HashOf>
  void Add(uint32_t id, uint64_t hash, HashOf&& hashOf) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(hashOf, slots_.empty() ? 16 : slots_.size() * 2);
    Place(id, hash);
    ++count_;
  }

  // Puts `id` in the place of `held`, whose key is the same.
  template <typename IsSought>
  void Replace(uint64_t hash, uint32_t id, IsSought&& isHeld) {
    for (size_t at = Home(hash);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] != kEmpty && isHeld(slots_[at] - 1)) {
        slots_[at] = id + 1;
        return;
      }
    }
  }

  // Makes room for `count` ids at once, so that a table whose size is known
  // does not grow step by step (each step leaves the memory of the one
  // before with the allocator).
  template <typename HashOf>
  void Reserve(size_t count, HashOf&& hashOf) {
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > slots_.size()) Grow(hashOf, slots);
  }

  size_t size() const { return count_; }
  // Gives the memory back; the table is empty afterwards.
  void Release() {
    // Assigning `{}` would keep the capacity (it clears through the
    // initializer-list overload); a fresh vector gives the memory back.
    slots_ = std::vector<uint32_t>();
    count_ = 0;
  }

 private:
  static constexpr uint32_t kEmpty = 0;  // slots hold id + 1

  size_t Home(uint64_t hash) const {
    // The high bits of a multiplicative mix spread keys that differ little.
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }

  void Place(uint32_t id, uint64_t hash) {
    size_t at = Home(hash);
    while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = id + 1;
  }

  template <typename HashOf>
  void Grow(HashOf&& hashOf, size_t slots) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(slots, kEmpty);
    for (const uint32_t held : old) {
      if (held != kEmpty) Place(held - 1, hashOf(held - 1));
    }
  }

  std::vector<uint32_t> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
};

}  // namespace btdx::format
