#include "mount/piece_cache.h"

#include <algorithm>

namespace btdx::mount {

void PieceMemory::GiveBack::operator()(PieceBytes* bytes) const {
  memory->Keep(std::unique_ptr<PieceBytes>(bytes), counted);
}

// A piece's room counts in the cache: memory far larger than asked for is
// not handed out again.
PieceMemory::Room PieceMemory::Take(size_t bytes) {
  std::unique_ptr<PieceBytes> room;
  {
    std::lock_guard lock(mutex_);
    const auto fits = std::find_if(dropped_.begin(), dropped_.end(), [&](const auto& dropped) {
      return dropped->capacity() >= bytes && dropped->capacity() / 2 <= bytes;
    });
    if (fits != dropped_.end()) {
      room = std::move(*fits);
      dropped_.erase(fits);
      keptBytes_ -= room->capacity();
    }
  }
  // A room kept is counted already; a fresh one from now on.
  const size_t before = room ? room->capacity() : 0;
  if (!room) room = std::make_unique<PieceBytes>();
  room->clear();
  room->reserve(bytes);
  const size_t counted = room->capacity();
  owned_.fetch_add(counted - before, std::memory_order_relaxed);
  return Room(room.release(), GiveBack{shared_from_this(), counted});
}

// A piece may have outgrown the room it was taken with (an inflation that
// went on to the next place where a restart point can be): the room kept
// is counted as it is now.
void PieceMemory::Keep(std::unique_ptr<PieceBytes> bytes, size_t counted) {
  std::lock_guard lock(mutex_);
  const size_t room = bytes->capacity();
  if (dropped_.size() < kKept && keptBytes_ + room <= keptMost_) {
    owned_.fetch_add(room, std::memory_order_relaxed);
    owned_.fetch_sub(counted, std::memory_order_relaxed);
    keptBytes_ += room;
    dropped_.push_back(std::move(bytes));
  } else {
    owned_.fetch_sub(counted, std::memory_order_relaxed);
  }
}

void PieceMemory::Recount(Room& room) {
  size_t& counted = room.get_deleter().counted;
  owned_.fetch_add(room->capacity() - counted, std::memory_order_relaxed);
  counted = room->capacity();
}

void PieceMemory::Shed() {
  std::vector<std::unique_ptr<PieceBytes>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(dropped_);
  owned_.fetch_sub(keptBytes_, std::memory_order_relaxed);
  keptBytes_ = 0;
}

// The rooms kept take an eighth of the size at most.
PieceCache::PieceCache(uint64_t capacityBytes)
    : capacity_(capacityBytes), memory_(std::make_shared<PieceMemory>(capacityBytes / 8)) {}

PieceMemory::Room PieceCache::Take(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    MakeRoom(bytes);
  }
  PieceMemory::Room room = memory_->Take(bytes);
  NotePeak();
  return room;
}

void PieceCache::Grow(PieceMemory::Room& room, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    MakeRoom(bytes);
  }
  room->reserve(room->size() + bytes);
  memory_->Recount(room);
  NotePeak();
}

void PieceCache::Charge(int64_t bytes) {
  if (bytes > 0) {
    {
      std::lock_guard lock(mutex_);
      MakeRoom(static_cast<uint64_t>(bytes));
    }
    restart_.fetch_add(static_cast<uint64_t>(bytes), std::memory_order_relaxed);
    NotePeak();
  } else {
    restart_.fetch_sub(static_cast<uint64_t>(-bytes), std::memory_order_relaxed);
  }
}

void PieceCache::NotePeak() {
  const uint64_t used = usedBytes();
  uint64_t peak = peak_.load(std::memory_order_relaxed);
  while (used > peak && !peak_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
  }
}

// A piece that a read still holds would leave the cache but not memory:
// only the pieces that the cache alone holds go, least recently used
// first, then the rooms kept.
void PieceCache::MakeRoom(uint64_t coming) {
  for (auto held = recency_.end(); held != recency_.begin() && usedBytes() + coming > capacity_;) {
    --held;
    if (held->piece.use_count() > 1) continue;
    held = recency_.erase(Forgotten(held));
  }
  if (usedBytes() + coming > capacity_) memory_->Shed();
}

void PieceCache::Trim() {
  std::lock_guard lock(mutex_);
  MakeRoom(0);
}

Piece PieceCache::Find(uint32_t entry, uint32_t number) {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(Key(entry, number));
  if (found == byKey_.end()) return nullptr;
  // Moves the node to the front; the iterator in byKey_ stays valid.
  recency_.splice(recency_.begin(), recency_, found->second);
  return found->second->piece;
}

// What a piece takes: its bytes and the room reserved behind them.
uint64_t PieceCache::Bytes(const Piece& piece) { return piece->capacity(); }

void PieceCache::Keep(uint32_t entry, uint32_t number, Piece piece) {
  if (!piece || Bytes(piece) > capacity_) return;
  std::lock_guard lock(mutex_);
  const uint64_t key = Key(entry, number);
  if (const auto found = byKey_.find(key); found != byKey_.end()) Forget(found->second);
  held_ += Bytes(piece);
  recency_.push_front(Held{key, std::move(piece)});
  byKey_.emplace(key, recency_.begin());
  MakeRoom(0);
}

uint64_t PieceCache::heldBytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void PieceCache::Drop(uint32_t entry, uint32_t number) {
  std::lock_guard lock(mutex_);
  if (const auto found = byKey_.find(Key(entry, number)); found != byKey_.end()) Forget(found->second);
}

void PieceCache::Halve(uint32_t entry) {
  std::lock_guard lock(mutex_);
  std::vector<std::list<Held>::iterator> even;
  for (auto held = recency_.begin(); held != recency_.end();) {
    const auto next = std::next(held);
    if (held->key >> 32 == entry) {
      if (held->key % 2 == 1) {
        Forget(held);
      } else {
        even.push_back(held);
      }
    }
    held = next;
  }
  // In rising order, each new number is free by the time it is taken.
  std::sort(even.begin(), even.end(), [](const auto& a, const auto& b) { return a->key < b->key; });
  for (const auto held : even) {
    byKey_.erase(held->key);
    held->key = Key(entry, static_cast<uint32_t>(held->key & 0xffffffffu) / 2);
    byKey_.emplace(held->key, held);
  }
}


void PieceCache::Forget(std::list<Held>::iterator held) { recency_.erase(Forgotten(held)); }

std::list<PieceCache::Held>::iterator PieceCache::Forgotten(std::list<Held>::iterator held) {
  held_ -= Bytes(held->piece);
  byKey_.erase(held->key);
  return held;
}

}  // namespace btdx::mount
