/*
 * Holds inflated pieces in a list ordered by use, with a map from key to list node, and recycles
 * the vectors behind them. A vector goes out through Take and comes back through the deleter of
 * its Room once nothing owns it any more. Cache and memory have a mutex each; forgetting a piece
 * may take the memory's while the cache's is held, so the memory must not call into the cache.
 */
#include "mount/piece_cache.h"

#include <algorithm>

namespace btdx::mount {

void PieceMemory::GiveBack::operator()(PieceBytes* bytes) const { memory->Keep(std::unique_ptr<PieceBytes>(bytes)); }

// A piece's room counts in the cache: memory far larger than asked for is
// not handed out again.
PieceMemory::Room PieceMemory::Take(size_t bytes) {
  std::unique_ptr<PieceBytes> room;
  {
    std::lock_guard lock(mutex_);
    const auto fits = std::find_if(dropped_.begin(), dropped_.end(), [&](const auto& dropped) {
      // For 1000 bytes, capacities from 1000 to 2001 fit.
      return dropped->capacity() >= bytes && dropped->capacity() / 2 <= bytes;
    });
    if (fits != dropped_.end()) {
      room = std::move(*fits);
      dropped_.erase(fits);
    }
  }
  if (!room) room = std::make_unique<PieceBytes>();
  room->clear();
  room->reserve(bytes);
  // The deleter shares ownership of this memory, so a piece may outlive the cache it was made for.
  return Room(room.release(), GiveBack{shared_from_this()});
}

void PieceMemory::Keep(std::unique_ptr<PieceBytes> bytes) {
  std::lock_guard lock(mutex_);
  if (dropped_.size() < kKept) dropped_.push_back(std::move(bytes));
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
  // The old piece goes first: emplace would leave its map entry in place, and held_ would count
  // both.
  if (const auto found = byKey_.find(key); found != byKey_.end()) Forget(found->second);
  held_ += Bytes(piece);
  recency_.push_front(Held{key, std::move(piece)});
  byKey_.emplace(key, recency_.begin());
  while (held_ > capacity_) DropLeastRecent();
}

uint64_t PieceCache::heldBytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void PieceCache::Drop(uint32_t entry, uint32_t number) {
  std::lock_guard lock(mutex_);
  if (const auto found = byKey_.find(Key(entry, number)); found != byKey_.end()) Forget(found->second);
}

void PieceCache::DropLeastRecent() { Forget(std::prev(recency_.end())); }

void PieceCache::Forget(std::list<Held>::iterator held) {
  held_ -= Bytes(held->piece);
  byKey_.erase(held->key);
  recency_.erase(held);
}

}  // namespace btdx::mount
