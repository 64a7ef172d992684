// Reads at any offset of one packed entry. The first time its stream is
// inflated, a restart point is kept at the first place after every `span`
// bytes of output where the inflater can save its state (format/inflater.h):
// where the stream's input stands there, and the state, which holds the
// last 32 KiB of output that later bytes may refer to.
// The bytes between two restart points form one piece; a read inflates only
// the piece that holds it (a read out of order, only up to its last byte),
// starting at its restart point, and leaves the piece in the cache for the
// reads that follow.
//
// The restart points are charged to the cache (PieceCache::Charge). When
// the points of every entry would take more than their share, the entry
// that finds a new one drops every other one of its own and looks for the
// next ones twice as far apart. A piece then longer than the cache's
// longest (PieceCache::longestPiece) is made in parts of that length: the
// inflation starts at the restart point before, and only the part asked
// for is kept (such parts are not cached).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/archive.h"
#include "format/inflaters.h"
#include "base/result.h"
#include "mount/piece_cache.h"

namespace btdx::mount {

class PackedEntry {
 public:
  // The smallest span.
  static constexpr uint64_t kLeastSpan = 32 * 1024;

  // `archive` must outlive the entry; `span` is at least kLeastSpan. The
  // stream is inflated by the inflater of `kind`.
  PackedEntry(const format::Archive& archive, const format::Entry& entry, uint64_t span,
              format::InflaterKind kind);
  // Gives back what its restart points were charged.
  ~PackedEntry();
  PackedEntry(const PackedEntry&) = delete;
  PackedEntry& operator=(const PackedEntry&) = delete;

  struct Located {
    uint64_t start = 0;   // offset in the entry of the piece's first byte
    uint32_t number = 0;  // the piece's number in the entry, from 0
    Piece bytes;
  };
  // Asks for a piece to its end.
  static constexpr uint64_t kWholePiece = UINT64_MAX;

  // The piece that holds `offset` (below the entry's size), from the cache
  // or inflated now, at least up to `until` (within the piece) or to its
  // end: a reader that jumps about inflates only the start of a piece that
  // it needs. An error when the stream is damaged up to there. Safe from
  // several threads: each piece is inflated by one thread at a time, which
  // the others that need it wait for, while other pieces of the same entry
  // are inflated side by side.
  Result<Located> PieceAt(uint64_t offset, uint64_t until, PieceCache& cache);
  // Puts the piece that holds `offset` in the cache, unless it is there or
  // being inflated already (the reads that follow find it there). False
  // when the stream is damaged up to there.
  bool Prefetch(uint64_t offset, PieceCache& cache);

  uint64_t size() const { return entry_.size; }
  // Deflates the states of the restart points found since the last call.
  // Inflating a piece finds its end; this is left to a thread that has no
  // reader waiting for it.
  void DeflateStates();

  // Restart points found so far, the one at the start included (fewer
  // after they were thinned).
  size_t restartPoints() const;
  // Entry bytes between restart points, at least: doubled at each thinning.
  uint64_t span() const;

 private:
  struct RestartPoint {
    uint64_t output = 0;    // entry bytes before it
    uint64_t input = 0;     // stream bytes taken before it
    std::string state;      // the inflater's saved state there; empty at the start
    size_t stateSize = 0;   // once `state` is deflated: its size before
  };

  // A piece inflated (or the part of it kept), and what it showed of the
  // stream beyond it.
  struct Inflation {
    Piece bytes;
    uint64_t start = 0;                // offset in the entry of its first byte
    std::optional<RestartPoint> next;  // the restart point found at its end
    bool complete = false;             // it ended the stream
  };

  // While it lives, the piece at restart point `point` is being
  // inflated, by the thread that made it, and the entry's lock is let go;
  // at its end, by an exception too, the lock is taken again, the piece is
  // no longer being inflated and the threads that wait for it are told.
  class Inflating {
   public:
    Inflating(PackedEntry& entry, size_t point, std::unique_lock<std::mutex>& lock);
    ~Inflating();
    Inflating(const Inflating&) = delete;
    Inflating& operator=(const Inflating&) = delete;

   private:
    PackedEntry& entry_;
    const size_t point_;
    std::unique_lock<std::mutex>& lock_;
  };

  Result<Located> Locate(uint64_t offset, uint64_t until, PieceCache& cache, bool wait);
  // A known piece too long to inflate whole: the part that holds `offset`.
  Result<Located> PartAt(size_t point, uint64_t offset, uint64_t until, PieceCache& cache,
                         std::unique_lock<std::mutex>& lock);
  void Settle(size_t point, Inflation& inflated, bool keep, PieceCache& cache);
  // Charges the cache for the restart points as they are now, or for a
  // change of theirs.
  void Recharge(PieceCache& cache);
  void Adjust(PieceCache& cache, int64_t change);
  static uint64_t Cost(const RestartPoint& point);
  // Drops every other restart point while theirs are over their share.
  void Thin(PieceCache& cache);
  size_t PointBefore(uint64_t offset) const;
  uint64_t PieceEnd(size_t point) const;
  // Inflates the piece that starts at restart point `from`, keeping the
  // entry's bytes from `keepFrom` to `keepUntil` (the rest is passed
  // over); when its end is `known`, it stops at `keepUntil`. When its end
  // is not known yet, it ends at the first place past `span` bytes where
  // the inflater can save its state (a new restart point) or at the end of
  // the stream (the whole entry is then known). The piece is made in the
  // cache's memory, in a room of `roomSize` at least (or of the rest of
  // the entry).
  Result<Inflation> Inflate(const RestartPoint& from, uint64_t span, bool known, uint64_t keepFrom,
                            uint64_t keepUntil, uint64_t roomSize, PieceCache& cache) const;
  // An inflater that goes on from `from`.
  Result<std::unique_ptr<format::Inflater>> InflaterAt(const RestartPoint& from) const;

  const format::Archive& archive_;
  const format::Entry entry_;
  const format::InflaterKind kind_;
  mutable std::mutex mutex_;  // guards the members below
  uint64_t span_;
  std::vector<RestartPoint> points_;
  PieceCache* charged_ = nullptr;  // the cache charged for the points, once one is
  uint64_t charge_ = 0;            // what it was charged
  uint64_t thinnings_ = 0;
  bool complete_ = false;  // points_ holds every restart point of the entry
  std::set<size_t> inflating_;  // pieces, by restart point, being inflated now
  std::vector<size_t> bare_;     // restart points whose state is not deflated yet
  std::condition_variable inflated_;  // told whenever an inflation ends
};

}  // namespace btdx::mount
