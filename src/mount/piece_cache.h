// Inflated pieces of packed entries, kept for the next read of the same
// bytes and dropped, least recently used first, once they would take more
// than the cache's size. Shared by every thread that serves reads.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace btdx::mount {

// Makes a vector grow without clearing its new bytes first: inflating
// writes them at once, and a piece grows by many steps.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;
  UnclearedAllocator() = default;
  template <typename U>
  explicit UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U*) noexcept {}  // left as it is, as a new char variable would be
};

using PieceBytes = std::vector<char, UnclearedAllocator<char>>;
using Piece = std::shared_ptr<const PieceBytes>;

// The memory of a few pieces dropped, for the next pieces: inflating into
// it does not make the system hand out fresh pages, one fault each.
class PieceMemory : public std::enable_shared_from_this<PieceMemory> {
 public:
  struct GiveBack {
    std::shared_ptr<PieceMemory> memory;
    void operator()(PieceBytes* bytes) const;
  };
  using Room = std::unique_ptr<PieceBytes, GiveBack>;

  // An empty piece with room for `bytes`: the memory of a piece dropped
  // earlier when one has about that room.
  Room Take(size_t bytes);

 private:
  static constexpr size_t kKept = 4;

  void Keep(std::unique_ptr<PieceBytes> bytes);

  std::mutex mutex_;
  std::vector<std::unique_ptr<PieceBytes>> dropped_;
};

class PieceCache {
 public:
  explicit PieceCache(uint64_t capacityBytes) : capacity_(capacityBytes) {}

  // Where new pieces are made.
  PieceMemory& memory() { return *memory_; }

  // The piece `number` of the entry at `entry`, when it is held.
  Piece Find(uint32_t entry, uint32_t number);
  // Keeps a piece; one larger than the whole cache is not kept. A piece
  // held already is replaced.
  void Keep(uint32_t entry, uint32_t number, Piece piece);
  // Lets go of a piece, when it is held: its memory goes to the next piece.
  void Drop(uint32_t entry, uint32_t number);

  uint64_t heldBytes() const;

 private:
  static uint64_t Key(uint32_t entry, uint32_t number) { return uint64_t{entry} << 32 | number; }
  static uint64_t Bytes(const Piece& piece);
  struct Held {
    uint64_t key;
    Piece piece;
  };
  void DropLeastRecent();
  void Forget(std::list<Held>::iterator held);

  const uint64_t capacity_;
  const std::shared_ptr<PieceMemory> memory_ = std::make_shared<PieceMemory>();
  mutable std::mutex mutex_;
  std::list<Held> recency_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Held>::iterator> byKey_;
  uint64_t held_ = 0;
};

}  // namespace btdx::mount
