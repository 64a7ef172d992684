#include "extract/extractor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "extract/folder_table.h"
#include "extract/pending_file_sink.h"
#include "extract/read_ahead.h"

namespace btdx::extract {
namespace {

constexpr auto kProgressTick = std::chrono::milliseconds(100);

// Takes no byte at all: Prepare hands it to the reader when only the reader's error message is
// wanted.
class RefusingSink final : public format::ByteSink {
 public:
  bool Write(std::span<const char>) override { return false; }
};

constexpr const char* kDamaged = "damaged";

// A refusal whose reason holds nothing of the entry's own.
Refusal Plainly(const std::string& reason) { return {reason, reason}; }

class Extractor {
 public:
  // Everything given must outlive the extractor; `top` is the output folder.
  Extractor(const format::Archive& archive, const Plan& plan, std::unique_ptr<OutputDir> top,
            const Options& options, Observer& observer);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Writes the plan's files, reporting each picked entry in record order.
  Summary Run();

 private:
  enum class Outcome : uint8_t { kPending, kWritten, kKept, kFailed, kStopped };
  struct Writing;
  // What a worker takes at once: a run of files, tasks `first` up to `end`.
  struct Claim {
    uint32_t first = 0, end = 0;
  };
  struct TaskResult {
    Outcome outcome = Outcome::kPending;  // kPending: go on
    Refusal refusal;                      // when kFailed
    bool noSpace = false;                 // failed for a full disk
  };

  static TaskResult CannotWrite(const Error& error);
  static TaskResult Damaged(std::string reason);
  void PlanJobs();
  void Work();
  bool ClaimWork(Claim& claim);
  std::optional<format::Entry> ReadTogether(uint32_t task) const;
  void FillAhead(ReadAhead& ahead, uint32_t task, uint32_t runEnd) const;
  void RunWhole(uint32_t task, const ReadAhead& ahead);
  TaskResult Prepare(const format::EntryPaths::File& file, const format::Entry& entry, Writing& writing);
  TaskResult WriteBytes(const format::Entry& entry, Writing& writing, uint64_t& counted,
                        const ReadAhead& ahead);
  TaskResult Finish(const format::EntryPaths::File& file, const format::Entry& entry, Writing& writing,
                    TaskResult result, uint64_t counted);
  void Settle(uint32_t task, uint64_t entrySize, uint64_t counted, TaskResult result);
  bool CountPiece(uint64_t& counted, uint64_t length);
  bool StopRequested();

  bool AwaitTask(uint32_t task);
  void Refuse(uint32_t entry, const Refusal& refusal);
  Progress ProgressSoFar() const;

  const format::Archive& archive_;
  const Plan& plan_;
  const std::vector<format::EntryPaths::File>& files_;
  const Options& options_;
  Observer& observer_;
  Summary summary_;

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

}  // namespace

// What a file needs while it is being written.
struct Extractor::Writing {
  // Null until Prepare has created the pending file, and again after Finish.
  std::unique_ptr<OutputFile> file;
  // Set once the folder has been asked for, even if that failed, so that Finish gives back exactly
  // what was taken.
  bool holdsFolder = false;
};

Extractor::Extractor(const format::Archive& archive, const Plan& plan,
                     std::unique_ptr<OutputDir> top, const Options& options,
                     Observer& observer)
    : archive_(archive),
      plan_(plan),
      files_(plan.paths.files()),
      options_(options),
      observer_(observer),
      folders_(plan.paths, std::move(top)),
      outcomes_(std::make_unique<std::atomic<Outcome>[]>(files_.size())) {
  PlanJobs();
}

Extractor::~Extractor() = default;

Extractor::TaskResult Extractor::CannotWrite(const Error& error) {
  return {Outcome::kFailed, Plainly("cannot write: " + error.message), error.code == ErrorCode::kNoSpace};
}

Extractor::TaskResult Extractor::Damaged(std::string reason) {
  return {Outcome::kFailed, {std::move(reason), kDamaged, true}, false};
}

void Extractor::PlanJobs() {
  runStarts_.assign(files_.size(), false);
  uint64_t runBytes = 0;
  size_t runFiles = 0;
  for (uint32_t t = 0; t < files_.size(); ++t) {
    const format::Entry entry = archive_.entry(files_[t].entry);
    bytesTotal_ += entry.size;
    // The limits are tested before a file is added, so a run can pass runBytes by its last file:
    // with 8 MiB, three files of 5 MiB give runs of two and one. By count, 150 small files of one
    // folder with runFiles at 64 start runs at 0, 64 and 128.
    const bool newRun = t == 0 || runFiles >= options_.runFiles || runBytes >= options_.runBytes ||
                        files_[t - 1].folder != files_[t].folder;
    if (newRun) {
      runStarts_[t] = true;
      ++runCount_;
      runBytes = 0;
      runFiles = 0;
    }
    runBytes += entry.size;
    ++runFiles;
  }
}

bool Extractor::ClaimWork(Claim& claim) {
  // Finding the run's end and moving nextTask_ past it happen under one lock, so no file is
  // claimed twice. A claim runs from its first task up to, but not including, its end.
  std::lock_guard lock(claimMutex_);
  const auto count = static_cast<uint32_t>(files_.size());
  if (nextTask_ >= count) return false;
  uint32_t end = nextTask_ + 1;
  while (end < count && !runStarts_[end]) ++end;
  claim = {nextTask_, end};
  nextTask_ = end;
  return true;
}

bool Extractor::StopRequested() {
  // Once set, stop_ stays set and the observer is not asked again. Workers call this too, so the
  // observer may be asked from several threads at once.
  if (!stop_.load(std::memory_order_relaxed) && observer_.ShouldStop()) stop_ = true;
  return stop_.load(std::memory_order_relaxed);
}

Summary Extractor::Run() {
  {
    const size_t workerCount = std::clamp<size_t>(options_.workers, 1, std::max<size_t>(runCount_, 1));
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { Work(); });

    uint32_t nextTask = 0;
    // Once the disk is full the workers end what they began, and what they
    // did is told in record order like the rest; the others are not tried.
    bool workersDone = false;
    const format::EntryPaths& paths = plan_.paths;
    for (uint32_t entry = 0; entry < archive_.entryCount(); ++entry) {
      switch (paths.fate(entry)) {
        case format::EntryPaths::Fate::kNotPicked:
        case format::EntryPaths::Fate::kSuperseded:
          continue;
        case format::EntryPaths::Fate::kUnsafe:
          Refuse(entry, Plainly(format::UnsafeReason(paths.fault(entry))));
          continue;
        case format::EntryPaths::Fate::kFolderInTheWay:
          Refuse(entry, Plainly(std::string(format::kFolderInTheWayReason)));
          continue;
        case format::EntryPaths::Fate::kOwner:
          break;
      }
      const uint32_t task = nextTask++;
      if (!workersDone && !AwaitTask(task)) {
        if (!diskFull_.load()) break;
        workers.clear();
        workersDone = true;
      }
      switch (outcomes_[task].load(std::memory_order_acquire)) {
        case Outcome::kFailed: {
          std::lock_guard lock(reasonsMutex_);
          Refuse(entry, reasons_.at(task));
          break;
        }
        case Outcome::kWritten:
          ++summary_.written;
          observer_.EntryWritten(archive_.entry(entry),
                                 observer_.WantsPaths() ? paths.FilePath(files_[task]) : std::string());
          break;
        case Outcome::kKept:
          ++summary_.kept;
          observer_.EntryKept(archive_.entry(entry),
                              observer_.WantsPaths() ? paths.FilePath(files_[task]) : std::string());
          break;
        case Outcome::kPending:
          // Never begun: done all the same, as far as progress goes.
          bytesDone_ += archive_.entry(entry).size;
          ++entriesDone_;
          ++summary_.untried;
          break;
        case Outcome::kStopped:
          ++summary_.untried;
          break;
      }
      observer_.Progress(ProgressSoFar());
    }
    // Leaving the block waits for the workers, which finish what they began.
  }
  summary_.diskFull = diskFull_.load();
  summary_.stopped = stop_.load() && !summary_.diskFull;
  return summary_;
}

bool Extractor::AwaitTask(uint32_t task) {
  // The reporter wakes at each tick, or when the last task is done: never
  // once per task, which would cost the workers more than the reports.
  while (outcomes_[task].load(std::memory_order_acquire) == Outcome::kPending ||
         outcomes_[task].load(std::memory_order_acquire) == Outcome::kStopped) {
    if (StopRequested()) return false;
    observer_.Progress(ProgressSoFar());
    std::unique_lock lock(wakeMutex_);
    wakeSignal_.wait_for(lock, kProgressTick, [this] { return allDone_; });
  }
  return true;
}

void Extractor::Work() {
  // Each worker has its own buffer, used without a lock and kept from one run to the next.
  ReadAhead ahead(options_.readAheadLimit);
  Claim claim;
  while (!StopRequested() && ClaimWork(claim)) {
    for (uint32_t task = claim.first; task < claim.end && !StopRequested(); ++task) {
      // Of three small neighbours the first fills the buffer and the other two are then found in
      // it, so one read serves all three.
      if (const auto entry = ReadTogether(task); entry && !ahead.Find(entry->offset, entry->size)) {
        FillAhead(ahead, task, claim.end);
      }
      RunWhole(task, ahead);
    }
  }
}

std::optional<format::Entry> Extractor::ReadTogether(uint32_t task) const {
  const format::Entry entry = archive_.entry(files_[task].entry);
  // Packed entries go through the reader instead. Bounds are tested here because FillAhead
  // computes its range from offset and size without further checks.
  if (entry.packed() || entry.size >= options_.readTogetherBelow || !archive_.InBounds(entry)) {
    return std::nullopt;
  }
  return entry;
}

void Extractor::FillAhead(ReadAhead& ahead, uint32_t task, uint32_t runEnd) const {
  const format::Entry first = *ReadTogether(task);
  uint64_t end = first.offset + first.size;
  for (++task; task < runEnd; ++task) {
    const auto next = ReadTogether(task);
    if (!next || next->offset < end || next->offset - end > options_.readAheadGap ||
        next->offset + next->size - first.offset > options_.readAheadLimit) {
      break;
    }
    end = next->offset + next->size;
  }
  ahead.Fill(archive_.StoredBytes(first).source, first.offset, end);
}

void Extractor::RunWhole(uint32_t task, const ReadAhead& ahead) {
  const format::EntryPaths::File& file = files_[task];
  const format::Entry entry = archive_.entry(file.entry);
  Writing writing;
  uint64_t counted = 0;
  TaskResult result = Prepare(file, entry, writing);
  if (result.outcome == Outcome::kPending) result = WriteBytes(entry, writing, counted, ahead);
  result = Finish(file, entry, writing, std::move(result), counted);
  Settle(task, entry.size, counted, std::move(result));
}

Extractor::TaskResult Extractor::Prepare(const format::EntryPaths::File& file,
                                         const format::Entry& entry, Writing& writing) {
  if (StopRequested()) return {Outcome::kStopped, {}};
  const FolderTable::Opened opened = folders_.Open(file.folder);
  writing.holdsFolder = true;
  if (!opened.folder) {
    const std::string path = plan_.paths.FolderPath(opened.refusedAt);
    switch (opened.refusal.code) {
      case ErrorCode::kLinkInTheWay:
        return {Outcome::kFailed, {"the folder level " + path + " is a link", "a folder level is a link"}};
      case ErrorCode::kNotAFolder:
        return {Outcome::kFailed,
                {"the folder level " + path + " is not a folder", "a folder level is not a folder"}};
      default:
        return {Outcome::kFailed,
                {"cannot make the folder " + path + ": " + opened.refusal.message,
                 "cannot make a folder: " + opened.refusal.message},
                opened.refusal.code == ErrorCode::kNoSpace};
    }
  }
  if (options_.keep && opened.folder->Holds(plan_.paths.LeafOf(file.entry))) return {Outcome::kKept, {}};
  if (!archive_.InBounds(entry)) {
    // The reader says how, without a byte read.
    RefusingSink nothing;
    return Damaged(archive_.Read(entry, nothing).error().message);
  }
  Result<std::unique_ptr<OutputFile>> pending = opened.folder->CreatePending();
  if (!pending) return CannotWrite(pending.error());
  writing.file = std::move(pending).value();
  return {};
}

bool Extractor::CountPiece(uint64_t& counted, uint64_t length) {
  counted += length;
  bytesDone_ += length;
  // Returning false makes the copy end between two pieces, so a stop does not wait for the end of
  // a large file.
  return !StopRequested();
}

Extractor::TaskResult Extractor::WriteBytes(const format::Entry& entry, Writing& writing,
                                            uint64_t& counted, const ReadAhead& ahead) {
  const auto countPiece = [&](uint64_t length) { return CountPiece(counted, length); };
  if (entry.packed()) {
    PendingFileSink sink(*writing.file, entry.size, countPiece);
    const Status read = archive_.Read(entry, sink);
    switch (sink.refusal()) {
      case PendingFileSink::Refusal::kStopped: return {Outcome::kStopped, {}};
      case PendingFileSink::Refusal::kWriteFailed: return CannotWrite(sink.writeStatus().error());
      case PendingFileSink::Refusal::kTooLong:
        return Damaged("inflates to more than its size of " + std::to_string(entry.size) + " bytes");
      case PendingFileSink::Refusal::kNone: break;
    }
    if (!read.ok()) return Damaged(read.error().message);
    return {};
  }
  Status status = Ok();
  const auto held = ahead.Find(entry.offset, entry.size);
  if (held) {
    status = writing.file->Append(*held);
    if (status && !countPiece(held->size())) return {Outcome::kStopped, {}};
  } else {
    const format::Archive::StoredRange stored = archive_.StoredBytes(entry);
    status = writing.file->CopyRange(stored.source, stored.offset, entry.size, 0, countPiece);
  }
  if (status) return {};
  if (status.error().code == ErrorCode::kStopped) return {Outcome::kStopped, {}};
  return CannotWrite(status.error());
}

Extractor::TaskResult Extractor::Finish(const format::EntryPaths::File& file,
                                        const format::Entry& entry, Writing& writing,
                                        TaskResult result, uint64_t counted) {
  if (result.outcome == Outcome::kPending) {
    if (counted != entry.size) {
      // Never a file of another length than the entry's, whatever happened.
      result = {Outcome::kFailed, Plainly("cannot write: the file's length is not the entry's size")};
    } else {
      const Status named = writing.file->Commit(plan_.paths.LeafOf(file.entry), !options_.keep);
      if (named) {
        result = {Outcome::kWritten, {}};
      } else if (named.error().code == ErrorCode::kExists) {
        result = {Outcome::kKept, {}};
      } else {
        result = CannotWrite(named.error());
      }
    }
  }
  writing.file.reset();  // removed unless it was named
  if (writing.holdsFolder) folders_.Release(file.folder);
  return result;
}

void Extractor::Settle(uint32_t task, uint64_t entrySize, uint64_t counted, TaskResult result) {
  // Whatever was not copied counts as done too: the entry is.
  if (counted < entrySize) bytesDone_ += entrySize - counted;
  if (result.noSpace) {
    // Every later write would find the disk full too.
    diskFull_ = true;
    stop_ = true;
  }
  if (result.outcome == Outcome::kFailed) {
    std::lock_guard lock(reasonsMutex_);
    reasons_[task] = std::move(result.refusal);
  }
  outcomes_[task].store(result.outcome, std::memory_order_release);
  if (++entriesDone_ == files_.size()) {
    std::lock_guard lock(wakeMutex_);
    allDone_ = true;
    wakeSignal_.notify_one();
  }
}

void Extractor::Refuse(uint32_t entry, const Refusal& refusal) {
  ++summary_.refused;
  observer_.EntryRefused(archive_.entry(entry), refusal);
}

Progress Extractor::ProgressSoFar() const {
  return {entriesDone_.load(), files_.size(), bytesDone_.load(), bytesTotal_};
}

Summary Extract(const format::Archive& archive, const Plan& plan, std::unique_ptr<OutputDir> top,
                const Options& options, Observer& observer) {
  Extractor extractor(archive, plan, std::move(top), options, observer);
  return extractor.Run();
}

}  // namespace btdx::extract
