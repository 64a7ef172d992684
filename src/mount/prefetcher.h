// Inflates pieces of packed entries ahead of the programs that read them
// from start to end, on a thread of its own: while the system hands one
// piece to a reader, the next is inflated, and is in the cache when the
// reader gets there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "mount/packed_entry.h"
#include "mount/piece_cache.h"

namespace btdx::mount {

class Prefetcher {
 public:
  // `cache` must outlive the prefetcher, and so must every entry asked for.
  explicit Prefetcher(PieceCache& cache) : cache_(cache) {}
  // Stops the thread once the piece it inflates is done; what is still
  // asked for is dropped.
  ~Prefetcher() = default;
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // Asks for the piece of `entry` that holds `offset`. Passed over when
  // many are asked for already: the reader has overtaken the thread then.
  void Ask(PackedEntry& entry, uint64_t offset);

 private:
  static constexpr size_t kMostAsked = 16;

  void Run(std::stop_token stop);

  PieceCache& cache_;
  std::mutex mutex_;  // guards the two members below
  std::condition_variable_any asked_;
  std::deque<std::pair<PackedEntry*, uint64_t>> queue_;
  // Started at the first request, not before: the process may go to the
  // background (and lose its threads) between construction and reading.
  // Last, so that it is stopped and joined before the rest goes.
  std::jthread thread_;
};

}  // namespace btdx::mount
