// Carries out an extraction plan: its files written by several workers at
// once, each into a file without its name that is named only when complete
// and sound, and the outcome reported in record order as if one worker had
// written them one after the other. It prints nothing: what happens goes
// to an observer, and the whole comes back as a summary.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/extract_observer.h"
#include "extract/extract_options.h"
#include "extract/extract_plan.h"
#include "extract/folder_table.h"
#include "extract/output_tree.h"
#include "extract/read_ahead.h"
#include "format/archive.h"

namespace btdx::extract {

class Extractor {
 public:
  // Everything given must outlive the extractor; `top` is the output folder.
  Extractor(const format::Archive& archive, const ExtractPlan& plan, std::unique_ptr<OutputDir> top,
            const ExtractOptions& options, ExtractObserver& observer);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Writes the plan's files, reporting each picked entry in record order.
  ExtractSummary Run();

 private:
  enum class Outcome : uint8_t { kPending, kWritten, kKept, kFailed, kStopped };
  struct Writing;
  // What a worker takes at once: a run of files, tasks `first` up to `end`.
  struct Claim {
    uint32_t first = 0, end = 0;
  };
  struct Result {
    Outcome outcome = Outcome::kPending;  // kPending: go on
    Refusal refusal;                      // when kFailed
    bool noSpace = false;                 // failed for a full disk
  };

  static Result CannotWrite(const OutputStatus& status);
  static Result Damaged(std::string reason);
  void PlanJobs();
  void Work();
  bool ClaimWork(Claim& claim);
  std::optional<format::Entry> ReadTogether(uint32_t task) const;
  void FillAhead(ReadAhead& ahead, uint32_t task, uint32_t runEnd) const;
  void RunWhole(uint32_t task, const ReadAhead& ahead);
  Result Prepare(const format::EntryPaths::File& file, const format::Entry& entry, Writing& writing);
  Result WriteBytes(const format::Entry& entry, Writing& writing, uint64_t& counted,
                    const ReadAhead& ahead);
  Result Finish(const format::EntryPaths::File& file, const format::Entry& entry, Writing& writing,
                Result result, uint64_t counted);
  void Settle(uint32_t task, uint64_t entrySize, uint64_t counted, Result result);
  bool CountPiece(uint64_t& counted, uint64_t length);
  bool StopRequested();

  bool AwaitTask(uint32_t task);
  void Refuse(uint32_t entry, const Refusal& refusal);
  ExtractProgress Progress() const;

  const format::Archive& archive_;
  const ExtractPlan& plan_;
  const std::vector<format::EntryPaths::File>& files_;
  const ExtractOptions& options_;
  ExtractObserver& observer_;
  ExtractSummary summary_;

  // Declared before the files: a file still pending when the extraction
  // ends is removed through its folder, which must be open still.
  FolderTable folders_;
  std::unique_ptr<std::atomic<Outcome>[]> outcomes_;  // one per task
  std::mutex reasonsMutex_;
  std::map<uint32_t, Refusal> reasons_;  // of the tasks that failed
  // A bit a file: whether a worker's run starts at it. Workers take runs in
  // order, under claimMutex_.
  std::vector<bool> runStarts_;
  size_t runCount_ = 0;
  std::mutex claimMutex_;
  uint32_t nextTask_ = 0;  // under claimMutex_
  std::atomic<bool> stop_{false};
  std::atomic<bool> diskFull_{false};  // a write found the disk full: stop_ too
  std::atomic<uint64_t> bytesDone_{0};
  std::atomic<uint64_t> entriesDone_{0};
  uint64_t bytesTotal_ = 0;

  std::mutex wakeMutex_;
  std::condition_variable wakeSignal_;
  bool allDone_ = false;  // under wakeMutex_
};

// Plans nothing itself: runs `plan` into `top` and returns the summary.
ExtractSummary Extract(const format::Archive& archive, const ExtractPlan& plan,
                       std::unique_ptr<OutputDir> top, const ExtractOptions& options,
                       ExtractObserver& observer);

}  // namespace btdx::extract
