#include "mount/prefetcher.h"

#include <new>

namespace btdx::mount {

void Prefetcher::Ask(PackedEntry& entry, uint64_t offset) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMostAsked) return;
    queue_.emplace_back(&entry, offset);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
  }
  asked_.notify_one();
}

void Prefetcher::Run(std::stop_token stop) {
  for (;;) {
    std::pair<PackedEntry*, uint64_t> next;
    {
      std::unique_lock lock(mutex_);
      if (!asked_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      next = queue_.front();
      queue_.pop_front();
    }
    // A damaged stream is told to the reader that meets it, not here; the
    // windows of the restart points found are deflated by the reader too,
    // which has time for it while the kernel hands its bytes on.
    // Reading ahead is a saving, never a promise: when memory runs out for
    // it the piece is simply not read ahead, where an exception leaving
    // the thread would end the process.
    try {
      next.first->Prefetch(next.second, cache_);
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace btdx::mount
