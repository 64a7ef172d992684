// Carries out an extraction plan: its files written by several workers at
// once, each into a file without its name that is named only when complete
// and sound, and the outcome reported in record order as if one worker had
// written them one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/clock.h"
#include "cli/console.h"
#include "cli/extract_plan.h"
#include "cli/folder_table.h"
#include "cli/name_decoder.h"
#include "cli/progress_line.h"
#include "cli/read_ahead.h"
#include "format/archive.h"
#include "platform/output_folder.h"

namespace btdx::cli {

struct ExtractSettings {
  bool keep = false;     // leave what stands at a path, and pass over its entry
  bool verbose = false;  // each written path on standard output
  bool quiet = false;    // nothing but errors
  unsigned workers = 1;
  char separator = '/';  // between the levels of a path shown
  std::string archiveShown;  // the archive as messages name it
};

// The outside world that an extraction consults: the time, for the
// progress line, and whether the user asked to stop (Ctrl-C).
struct ExtractSeams {
  const Clock& clock;
  std::function<bool()> interrupted;
};

class Extraction {
 public:
  // Messages show names as `names` displays them. Everything given must
  // outlive the extraction.
  Extraction(const format::Archive& archive, const ExtractPlan& plan, const NameDecoder& names,
             platform::OutputFolder top, const ExtractSettings& settings, Console& console,
             const ExtractSeams& seams);
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // Writes the plan's files and reports refusals and failures, one message
  // each. The exit code: done, some entry failed, or interrupted.
  int Run();

 private:
  struct Outcome {
    enum class Kind : uint8_t { kPending, kWritten, kKept, kFailed, kStopped } kind = Kind::kPending;
    std::string reason;  // when kFailed
  };
  struct TaskState;
  struct Writing;
  // A piece of work for one worker: a whole task, or a range of bytes of a
  // large stored entry that several workers copy at once.
  struct Job {
    uint32_t task;
    uint64_t begin, end;
  };

  void PlanJobs();
  void Work();
  // The job's entry when its bytes are best read together with its
  // neighbours' in the archive.
  std::optional<format::Entry> ReadTogether(const Job& job) const;
  // Reads ahead the bytes of `job` and of the jobs after it, up to
  // `runEnd`, that lie side by side with it.
  void FillAhead(ReadAhead& ahead, size_t job, size_t runEnd) const;
  void RunJob(const Job& job, const ReadAhead& ahead);
  Outcome Prepare(const ExtractPlan::Task& task, const format::Entry& entry, Writing& writing);
  Outcome CopyStored(const format::Entry& entry, const Job& job, TaskState& state,
                     const ReadAhead& ahead);
  platform::OutputStatus AppendHeld(std::span<const char> bytes, TaskState& state);
  Outcome WritePacked(const format::Entry& entry, TaskState& state);
  void Finish(uint32_t taskIndex, const format::Entry& entry, TaskState& state);
  bool CountPiece(TaskState& state, uint64_t length);
  bool StopRequested();

  // Waits for the task to finish, keeping the progress line moving; false
  // when the user asked to stop first.
  bool AwaitTask(uint32_t taskIndex);
  void ReportProblem(size_t entry, const std::string& reason);
  std::string FolderRefusal(const FolderTable::Opened& opened) const;
  ProgressCounts Counts() const;

  const format::Archive& archive_;
  const ExtractPlan& plan_;
  const NameDecoder& names_;
  const ExtractSettings& settings_;
  Console& console_;
  ExtractSeams seams_;
  ProgressLine progress_;

  // Declared before the tasks: a file still pending when the extraction
  // ends is removed through its folder, which must be open still.
  FolderTable folders_;
  std::unique_ptr<TaskState[]> tasks_;
  std::vector<Job> jobs_;
  // Where each run of jobs that one worker takes at once starts in jobs_,
  // and where the last ends.
  std::vector<size_t> runs_;
  std::atomic<size_t> nextRun_{0};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytesDone_{0};
  std::atomic<uint64_t> entriesDone_{0};
  uint64_t bytesTotal_ = 0;

  std::mutex wakeMutex_;
  std::condition_variable wakeSignal_;
  bool allDone_ = false;  // under wakeMutex_
};

}  // namespace btdx::cli
