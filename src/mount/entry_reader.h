// Reads at any offset of any entry of an open archive: stored entries
// straight from the archive, packed ones through their restart points and
// a cache of inflated pieces shared by every reader. A packed entry read
// from start to end has its next pieces inflated ahead, in the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>
#include <unordered_map>
#include <unordered_set>

#include "format/archive.h"
#include "format/inflaters.h"
#include "base/result.h"
#include "mount/packed_entry.h"
#include "mount/piece_cache.h"
#include "mount/prefetcher.h"

namespace btdx::mount {

// How a mount reads an archive: its cache, restart points and read-ahead.
struct Options {
  uint64_t cacheBytes = 64 << 20;     // inflated pieces kept at most
  uint64_t restartSpan = 1 << 20;     // entry bytes between restart points, at least
  // Bytes inflated ahead of a reader that reads in order, at most a quarter
  // of the cache (so that they are still there when the reader comes):
  // enough for the thread that inflates them to go on while the reader's
  // side waits for a processor.
  uint64_t readAhead = 8 << 20;
  format::InflaterKind inflater = format::FastestInflater();
  // Whether a tree builds the paths of every name on a thread of its own
  // while it answers from the names; else it builds them when a listing or
  // a read first needs them, and answers every question before from the
  // names alone (as a test asks, to reach those answers with any archive).
  bool pathsInTheBackground = true;
};

class EntryReader {
 public:
  // Told once for each damaged entry, the first time a read meets the damage.
  using DamageReport = std::function<void(const format::Entry& entry, const std::string& reason)>;

  // `archive` must outlive the reader.
  EntryReader(const format::Archive& archive, const Options& settings, DamageReport report = {});

  // Bytes of an entry in one or more parts, valid while `send` runs.
  using Parts = std::span<const std::span<const char>>;
  using Send = std::function<void(Parts parts)>;

  // Hands `send` the entry's bytes from `offset` on, `size` of them or
  // fewer at the end of the entry (none from its end on), without copying
  // inflated pieces; their count. An error, and nothing sent, when the
  // entry is damaged where the read falls, or the archive cannot be read.
  // Safe from several threads at once.
  Result<size_t> Read(uint32_t position, uint64_t offset, size_t size, const Send& send);

  const PieceCache& cache() const { return cache_; }

 private:
  Result<size_t> ReadStored(const format::Entry& entry, uint64_t offset, size_t size, const Send& send);
  Result<size_t> ReadPacked(const format::Entry& entry, uint64_t offset, size_t size, const Send& send);
  // The entry's restart points, where its last read ended and how far
  // pieces are asked for ahead of it.
  struct Packed {
    Packed(const format::Archive& archive, const format::Entry& record, uint64_t span, format::InflaterKind kind)
        : entry(archive, record, span, kind) {}
    PackedEntry entry;
    std::atomic<uint64_t> readEnd{0};
    std::atomic<uint64_t> askedUntil{0};  // where the pieces asked for ahead end
  };
  Packed& PackedFor(const format::Entry& entry);
  bool FollowsLastRead(Packed& packed, uint64_t offset, uint64_t end) const;
  void DropBehind(const format::Entry& entry, uint32_t piece);
  void ReadAhead(Packed& packed, uint64_t end);
  void Report(const format::Entry& entry, const std::string& reason);

  const format::Archive& archive_;
  const Options settings_;
  const DamageReport report_;
  PieceCache cache_;
  std::mutex mutex_;  // guards the two maps below
  // Only the packed entries read so far have their restart points here.
  std::unordered_map<uint32_t, std::unique_ptr<Packed>> packed_;
  std::unordered_set<uint32_t> reported_;
  // Last: it stops before the entries it inflates go.
  Prefetcher prefetcher_;
};

}  // namespace btdx::mount
