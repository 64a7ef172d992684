// The workers of one run and the window of jobs in flight: workers take
// the jobs in order, each into the slot of its job, never more than the
// window ahead of the writer, which takes the slots back in order. With one
// worker no thread is started: the writer does each job itself when its
// turn comes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "create/chunk_reader.h"
#include "create/jobs.h"
#include "format/deflate_stream.h"

namespace btdx::create {

class WorkerPool final : public RunSignals {
 public:
  // `window` slots for `jobs`; the reader is given later, by Start.
  WorkerPool(const std::vector<Job>& jobs, size_t window);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `workers` threads that run the jobs with `reader`; with fewer
  // than two, none.
  void Start(const ChunkReader& reader, unsigned workers);

  // Waits for job `j`'s slot, the jobs before it having been released,
  // calling `keepGoing` about ten times a second meanwhile: false stops the
  // run. Null once the run is stopped: asked by `keepGoing`, by Release, or
  // by a worker's write that failed (writeFailure()).
  Slot* Next(size_t j, const std::function<bool()>& keepGoing);
  // Gives job `j`'s slot back for the job `window` after it; `going` false
  // stops the run.
  void Release(size_t j, bool going);
  // Stops the run and waits for every worker.
  void Finish();

  // The first write of a worker that failed, once the run is stopped.
  std::optional<Error> writeFailure();
  // Nothing of the archive will be written: the workers deflate no more.
  void MarkRefused() { refused_ = true; }

  bool stopped() override;
  bool refused() const override { return refused_; }
  void WriteFailed(Error error) override;

 private:
  void Work();

  const std::vector<Job>& jobs_;
  const ChunkReader* reader_ = nullptr;
  std::vector<Slot> slots_;
  std::unique_ptr<format::ChunkDeflater> deflater_;  // the writer's own, when no thread is started

  std::mutex mutex_;
  std::condition_variable jobFree_;   // workers wait for room in the window
  std::condition_variable slotDone_;  // the writer waits for its next slot
  size_t nextJob_ = 0;  // under mutex_
  size_t taken_ = 0;    // jobs written, under mutex_
  bool stop_ = false;   // under mutex_
  std::optional<Error> workerWrite_;  // a worker's write that failed, under mutex_
  std::atomic<bool> refused_{false};
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace btdx::create
