// Inflated pieces of packed entries, kept for the next read of the same
// bytes and dropped, least recently used first, once a reader's memory
// would outgrow the cache's size. Shared by every thread that serves reads.
//
// The size bounds the whole of that memory, counted here: every piece's
// room while it lives (in the cache, being inflated, or held by a read
// that sends it), the room of a few dropped pieces kept for the next ones,
// and what the packed entries charge for their restart points.
#pragma once

#include <atomic>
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
  // Keeps dropped rooms of `keptMost` bytes at most.
  explicit PieceMemory(uint64_t keptMost) : keptMost_(keptMost) {}

  struct GiveBack {
    std::shared_ptr<PieceMemory> memory;
    size_t counted = 0;  // the room counted when it was taken
    void operator()(PieceBytes* bytes) const;
  };
  using Room = std::unique_ptr<PieceBytes, GiveBack>;

  // An empty piece with room for `bytes`: the memory of a piece dropped
  // earlier when one has about that room.
  Room Take(size_t bytes);
  // Lets go of the rooms kept.
  void Shed();
  // Counts a room as it is now, after it grew.
  void Recount(Room& room);

  // The rooms handed out and still alive, and the rooms kept.
  uint64_t ownedBytes() const { return owned_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kKept = 4;

  void Keep(std::unique_ptr<PieceBytes> bytes, size_t counted);

  const uint64_t keptMost_;
  std::atomic<uint64_t> owned_{0};
  std::mutex mutex_;  // guards the two members below
  std::vector<std::unique_ptr<PieceBytes>> dropped_;
  uint64_t keptBytes_ = 0;
};

class PieceCache {
 public:
  explicit PieceCache(uint64_t capacityBytes);

  // An empty piece with room for `bytes`, counted from now on; the least
  // recently used pieces go first when the memory would outgrow the size.
  PieceMemory::Room Take(size_t bytes);
  // Makes `room` hold `bytes` more at least, counted.
  void Grow(PieceMemory::Room& room, size_t bytes);

  // The piece `number` of the entry at `entry`, when it is held.
  Piece Find(uint32_t entry, uint32_t number);
  // Keeps a piece; one larger than the whole cache is not kept. A piece
  // held already is replaced.
  void Keep(uint32_t entry, uint32_t number, Piece piece);
  // Lets go of a piece, when it is held: its memory goes to the next piece.
  void Drop(uint32_t entry, uint32_t number);

  // Drops pieces while the memory is over the size: after a read let go
  // of the pieces it held.
  void Trim();
  // The pieces of the entry at `entry` once every other restart point of
  // it is dropped: the odd ones go, and piece 2n is the start of piece n.
  void Halve(uint32_t entry);

  // Restart points: each packed entry charges (or, with a negative
  // `bytes`, gives back) what its restart points take. They have a share
  // of the size, `restartShare()`; pieces give way to them up to it.
  void Charge(int64_t bytes);
  uint64_t restartBytes() const { return restart_.load(std::memory_order_relaxed); }
  uint64_t restartShare() const { return capacity_ / 2; }
  // The longest piece that is inflated whole: a piece between two restart
  // points farther apart is made, and read, in parts of this length.
  uint64_t longestPiece() const { return capacity_ / 8; }

  uint64_t heldBytes() const;
  // The whole memory counted, now and at most since the cache was made.
  uint64_t usedBytes() const { return memory_->ownedBytes() + restartBytes(); }
  uint64_t peakBytes() const { return peak_.load(std::memory_order_relaxed); }

 private:
  static uint64_t Key(uint32_t entry, uint32_t number) { return uint64_t{entry} << 32 | number; }
  static uint64_t Bytes(const Piece& piece);
  struct Held {
    uint64_t key;
    Piece piece;
  };
  void Forget(std::list<Held>::iterator held);
  // Drops pieces, then the rooms kept, while the memory and `coming`
  // bytes would be over the size.
  void MakeRoom(uint64_t coming);
  // Takes a piece out of the index, to be erased from `recency_`.
  std::list<Held>::iterator Forgotten(std::list<Held>::iterator held);
  void NotePeak();

  const uint64_t capacity_;
  const std::shared_ptr<PieceMemory> memory_;
  std::atomic<uint64_t> restart_{0};
  std::atomic<uint64_t> peak_{0};
  mutable std::mutex mutex_;
  std::list<Held> recency_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Held>::iterator> byKey_;
  uint64_t held_ = 0;
};

}  // namespace btdx::mount
