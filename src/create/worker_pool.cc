#include "create/worker_pool.h"

#include <chrono>

namespace btdx::create {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

WorkerPool::WorkerPool(const std::vector<Job>& jobs, size_t window) : jobs_(jobs), slots_(window) {}

WorkerPool::~WorkerPool() { Finish(); }

void WorkerPool::Start(const ChunkReader& reader, unsigned workers) {
  reader_ = &reader;
  if (workers < 2) return;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

void WorkerPool::Work() {
  std::unique_ptr<format::ChunkDeflater> deflater;
  const size_t window = slots_.size();
  for (;;) {
    size_t j;
    {
      std::unique_lock lock(mutex_);
      jobFree_.wait(lock, [&] { return stop_ || nextJob_ >= jobs_.size() || nextJob_ < taken_ + window; });
      if (stop_ || nextJob_ >= jobs_.size()) return;
      j = nextJob_++;
    }
    Slot& slot = slots_[j % window];
    reader_->Run(jobs_[j], slot, deflater);
    {
      std::lock_guard lock(mutex_);
      slot.done = true;
    }
    slotDone_.notify_one();
  }
}

Slot* WorkerPool::Next(size_t j, const std::function<bool()>& keepGoing) {
  Slot& slot = slots_[j % slots_.size()];
  if (workers_.empty()) {
    reader_->Run(jobs_[j], slot, deflater_);
    slot.done = true;
  }
  std::unique_lock lock(mutex_);
  while (!slot.done) {
    lock.unlock();
    const bool stop = !keepGoing();
    lock.lock();
    if (stop) {
      stop_ = true;
      break;
    }
    slotDone_.wait_for(lock, kTick, [&] { return slot.done; });
  }
  return stop_ ? nullptr : &slot;
}

void WorkerPool::Release(size_t j, bool going) {
  {
    std::lock_guard lock(mutex_);
    slots_[j % slots_.size()].done = false;
    ++taken_;
    if (!going) stop_ = true;
  }
  jobFree_.notify_all();
}

void WorkerPool::Finish() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  jobFree_.notify_all();
  workers_.clear();  // joins
}

std::optional<Error> WorkerPool::writeFailure() {
  std::lock_guard lock(mutex_);
  return workerWrite_;
}

bool WorkerPool::stopped() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void WorkerPool::WriteFailed(Error error) {
  std::lock_guard lock(mutex_);
  if (!workerWrite_) workerWrite_ = std::move(error);
  stop_ = true;
}

}  // namespace btdx::create
