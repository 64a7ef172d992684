// Reads at any offset of any entry of an open archive: stored entries
// straight from the archive, packed ones through their restart points and
// a cache of inflated pieces shared by every reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "format/archive.h"
#include "format/result.h"
#include "mount/packed_entry.h"
#include "mount/piece_cache.h"

namespace btdx::mount {

struct ReadSettings {
  uint64_t cacheBytes = 64 << 20;     // inflated pieces kept at most
  uint64_t restartSpan = 1 << 20;     // entry bytes between restart points, at least
};

class EntryReader {
 public:
  // Told once for each damaged entry, the first time a read meets the damage.
  using DamageReport = std::function<void(const format::Entry& entry, const std::string& reason)>;

  // `archive` must outlive the reader.
  EntryReader(const format::Archive& archive, const ReadSettings& settings, DamageReport report = {});

  // Fills `buffer` with the entry's bytes from `offset` on; fewer only at
  // the end of the entry (none from its end on). An error when the entry is
  // damaged where the read falls, or the archive cannot be read. Safe from
  // several threads at once.
  format::Result<size_t> Read(uint32_t position, uint64_t offset, std::span<char> buffer);

  const PieceCache& cache() const { return cache_; }

 private:
  format::Result<size_t> ReadPacked(const format::Entry& entry, uint64_t offset, std::span<char> buffer);
  PackedEntry& PackedFor(const format::Entry& entry);
  void Report(const format::Entry& entry, const std::string& reason);

  const format::Archive& archive_;
  const ReadSettings settings_;
  const DamageReport report_;
  PieceCache cache_;
  std::mutex mutex_;  // guards the two maps below
  // Only the packed entries read so far have their restart points here.
  std::unordered_map<uint32_t, std::unique_ptr<PackedEntry>> packed_;
  std::unordered_set<uint32_t> reported_;
};

}  // namespace btdx::mount
