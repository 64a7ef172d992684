#include "mount/prefetcher.h"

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
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      if (!asked_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      next = queue_.front();
      queue_.pop_front();
      last = queue_.empty();
    }
    // A damaged stream is told to the reader that meets it, not here.
    next.first->Prefetch(next.second, cache_);
    // Idle now: the restart points found are made small, in case no reader comes back for them.
    if (last) next.first->DeflateWindows();
  }
}

}  // namespace btdx::mount
