// A hash set of 32-bit ids whose keys live elsewhere: the table holds only
// the ids, so a set of a million names costs a few bytes each, and the
// caller says how an id hashes and how its key orders against another.
//
// No operation looks at more than kMaxProbes slots. An id that finds no
// free slot among the kMaxProbes from its home goes to the overflow, runs
// of ids sorted by key, searched by halving. With a hash that nobody can
// predict the overflow stays empty; if some names do crowd one stretch of
// the table, by chance or by design, a lookup costs at most kMaxProbes
// comparisons near its home and a halving search in each run (a few
// hundred comparisons in all for a million ids), never a walk along the
// crowd.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace btdx::format {

// The keys of the ids a table holds, made of two functions, as the table
// asks for them.
template <typename HashOf, typename CompareOf>
struct IdKeys {
  HashOf hashOf;
  CompareOf compareOf;
  uint64_t Hash(uint32_t id) const { return hashOf(id); }
  int Compare(uint32_t a, uint32_t b) const { return compareOf(a, b); }
};
template <typename HashOf, typename CompareOf>
IdKeys(HashOf, CompareOf) -> IdKeys<HashOf, CompareOf>;

// What the table asks of the caller's keys (an IdKeys, or any type alike):
//   uint64_t Hash(uint32_t id) const        the hash of the key of an id held
//   int Compare(uint32_t a, uint32_t b) const   below, at or above zero as the
//                                           key of `a` orders before, as, or
//                                           after the key of `b`
// and, for a sought key, `orderOf(held)`: how the key of `held` orders
// against the sought one, the same way.
class IdTable {
 public:
  // The slots looked at from a key's home before the overflow.
  static constexpr size_t kMaxProbes = 64;

  // The id held whose key is the sought one (`orderOf` gives 0 for it);
  // `hash` is the sought key's.
  template <typename OrderOf>
  std::optional<uint32_t> Find(uint64_t hash, OrderOf&& orderOf) const {
    bool crowded = false;
    if (const std::optional<size_t> at = SlotOf(hash, orderOf, crowded)) return slots_[*at] - 1;
    if (!crowded) return std::nullopt;
    if (const std::optional<size_t> spot = OverflowAt(orderOf)) return overflow_[*spot];
    return std::nullopt;
  }

  // Adds `id`, whose key hashes to `hash` and is not held yet.
  template <typename Keys>
  void Add(uint32_t id, uint64_t hash, const Keys& keys) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(keys, slots_.empty() ? 16 : slots_.size() * 2);
    if (!Place(id, hash)) AddToOverflow(id, keys);
    ++count_;
  }

  // Puts `id` in the place of the id held whose key is the same (the one
  // for which `orderOf` gives 0); nothing when none is.
  template <typename OrderOf>
  void Replace(uint64_t hash, uint32_t id, OrderOf&& orderOf) {
    bool crowded = false;
    if (const std::optional<size_t> at = SlotOf(hash, orderOf, crowded)) {
      slots_[*at] = id + 1;
    } else if (crowded) {
      // The same key: the run stays in order.
      if (const std::optional<size_t> spot = OverflowAt(orderOf)) overflow_[*spot] = id;
    }
  }

  // Makes room for `count` ids at once, so that a table whose size is known
  // does not grow step by step (each step leaves the memory of the one
  // before with the allocator).
  template <typename Keys>
  void Reserve(size_t count, const Keys& keys) {
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > slots_.size()) Grow(keys, slots);
  }

  size_t size() const { return count_; }
  // Gives the memory back; the table is empty afterwards.
  void Release() {
    // Assigning `{}` would keep the capacity (it clears through the
    // initializer-list overload); a fresh vector gives the memory back.
    slots_ = std::vector<uint32_t>();
    overflow_ = std::vector<uint32_t>();
    count_ = 0;
  }

 private:
  static constexpr uint32_t kEmpty = 0;  // slots hold id + 1

  size_t Home(uint64_t hash) const {
    // The high bits of a multiplicative mix spread keys that differ little.
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  size_t Next(size_t at) const { return (at + 1) & (slots_.size() - 1); }
  size_t Reach() const { return std::min(kMaxProbes, slots_.size()); }

  // The slot of the sought key among those near its home. `crowded` says
  // whether every one of those is taken: only then can the key be in the
  // overflow, since an id goes there only when they all are, and a slot
  // once taken stays taken until the table is rebuilt.
  template <typename OrderOf>
  std::optional<size_t> SlotOf(uint64_t hash, OrderOf& orderOf, bool& crowded) const {
    crowded = false;
    if (slots_.empty()) return std::nullopt;
    size_t at = Home(hash);
    for (size_t probe = 0; probe < Reach(); ++probe, at = Next(at)) {
      if (slots_[at] == kEmpty) return std::nullopt;
      if (orderOf(slots_[at] - 1) == 0) return at;
    }
    crowded = true;
    return std::nullopt;
  }

  // The place of the sought key in the overflow, searched run by run.
  template <typename OrderOf>
  std::optional<size_t> OverflowAt(OrderOf& orderOf) const {
    // The runs are the binary digits of the size, largest first.
    const size_t size = overflow_.size();
    size_t begin = 0;
    for (size_t run = std::bit_floor(size); run != 0; run >>= 1) {
      if ((size & run) == 0) continue;
      const auto first = overflow_.begin() + static_cast<std::ptrdiff_t>(begin);
      const auto last = first + static_cast<std::ptrdiff_t>(run);
      const auto found = std::partition_point(first, last, [&](uint32_t held) { return orderOf(held) < 0; });
      if (found != last && orderOf(*found) == 0) return static_cast<size_t>(found - overflow_.begin());
      begin += run;
    }
    return std::nullopt;
  }

  // Puts `id` in the first free slot near its home; false when there is none.
  bool Place(uint32_t id, uint64_t hash) {
    size_t at = Home(hash);
    for (size_t probe = 0; probe < Reach(); ++probe, at = Next(at)) {
      if (slots_[at] == kEmpty) {
        slots_[at] = id + 1;
        return true;
      }
    }
    return false;
  }

  // A new run of one id, merged with the runs before it of the same size,
  // like a carry: each id takes part in a merge at most once for each
  // doubling of the overflow.
  template <typename Keys>
  void AddToOverflow(uint32_t id, const Keys& keys) {
    overflow_.push_back(id);
    const auto before = [&](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; };
    for (size_t run = 1; (overflow_.size() & run) == 0; run *= 2) {
      const auto end = overflow_.end();
      std::inplace_merge(end - static_cast<std::ptrdiff_t>(2 * run), end - static_cast<std::ptrdiff_t>(run), end,
                         before);
    }
  }

  template <typename Keys>
  void Grow(const Keys& keys, size_t slots) {
    std::vector<uint32_t> old = std::move(slots_);
    std::vector<uint32_t> overflowed = std::move(overflow_);
    slots_.assign(slots, kEmpty);
    overflow_ = std::vector<uint32_t>();
    for (const uint32_t held : old) {
      if (held != kEmpty && !Place(held - 1, keys.Hash(held - 1))) overflow_.push_back(held - 1);
    }
    for (const uint32_t held : overflowed) {
      if (!Place(held, keys.Hash(held))) overflow_.push_back(held);
    }
    // One sorted run is runs sorted for any size.
    std::sort(overflow_.begin(), overflow_.end(),
              [&](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; });
  }

  std::vector<uint32_t> slots_;     // a power of two in size, at most half full
  std::vector<uint32_t> overflow_;  // runs sorted by key, largest first
  size_t count_ = 0;
};

}  // namespace btdx::format
