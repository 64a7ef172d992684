#include "cli/extraction.h"

#include <algorithm>
#include <thread>

#include "cli/archive_argument.h"
#include "cli/exit_code.h"
#include "cli/pending_file_sink.h"
#include "cli/read_ahead.h"

namespace btdx::cli {
namespace {

// A stored entry of at least twice this size is copied by several workers
// at once, in ranges of at least this size.
constexpr uint64_t kSharedCopy = 64 << 20;
constexpr uint64_t kRangeAlignment = 1 << 20;
// A worker takes the files of one folder a run at a time: two workers in one
// folder wait for each other at each file they name there. A run stays
// short so that the workers finish together.
constexpr size_t kRunFiles = 64;
constexpr uint64_t kRunBytes = 8 << 20;
constexpr auto kProgressTick = std::chrono::milliseconds(100);
// Stored entries below this size, lying side by side in the archive, are
// read together; a gap of at most kReadAheadGap between two is read over.
constexpr uint64_t kReadTogether = 64 << 10;
constexpr uint64_t kReadAheadGap = 4 << 10;

class RefusingSink final : public format::ByteSink {
 public:
  bool Write(std::span<const char>) override { return false; }
};

}  // namespace

// What a task needs only while it is being written.
struct Extraction::Writing {
  std::mutex mutex;  // for `failed` and `outcome`: the parts of a task share them
  bool failed = false;
  Outcome outcome;  // why, when failed
  bool holdsFolder = false;
  platform::PendingFile file;
};

// Kept small: an extraction has one for every file it writes.
struct Extraction::TaskState {
  std::once_flag prepared;  // for the parts of a large entry
  std::unique_ptr<Writing> writing;  // from the first part to the last
  std::atomic<uint32_t> partsLeft{1};
  std::atomic<uint64_t> bytesCounted{0};
  std::atomic<bool> done{false};
  Outcome outcome;  // final once `done`
};

Extraction::Extraction(const format::Archive& archive, const ExtractPlan& plan,
                       const NameDecoder& names, platform::OutputFolder top,
                       const ExtractSettings& settings, Console& console,
                       const ExtractSeams& seams)
    : archive_(archive),
      plan_(plan),
      names_(names),
      settings_(settings),
      console_(console),
      seams_(seams),
      progress_(console.err, seams.clock, console.errorIsTerminal && !settings.quiet),
      folders_(plan, std::move(top)),
      tasks_(std::make_unique<TaskState[]>(plan.tasks.size())) {
  PlanJobs();
}

Extraction::~Extraction() = default;

void Extraction::PlanJobs() {
  jobs_.reserve(plan_.tasks.size());
  uint64_t runBytes = 0;
  for (uint32_t t = 0; t < plan_.tasks.size(); ++t) {
    const format::Entry entry = archive_.entry(plan_.tasks[t].entry);
    bytesTotal_ += entry.size;
    const uint64_t parts =
        entry.packed() || settings_.workers < 2
            ? 1
            : std::clamp<uint64_t>(entry.size / kSharedCopy, 1, settings_.workers);
    tasks_[t].partsLeft = static_cast<uint32_t>(parts);
    const uint64_t range =
        (entry.size / parts + kRangeAlignment - 1) / kRangeAlignment * kRangeAlignment;
    for (uint64_t p = 0; p < parts; ++p) {
      const uint64_t begin = std::min<uint64_t>(p * range, entry.size);
      const uint64_t end = p + 1 == parts ? entry.size : std::min<uint64_t>(begin + range, entry.size);
      const bool newRun = runs_.empty() || parts > 1 || jobs_.size() - runs_.back() >= kRunFiles ||
                          runBytes >= kRunBytes ||
                          plan_.tasks[jobs_.back().task].folder != plan_.tasks[t].folder;
      if (newRun) {
        runs_.push_back(jobs_.size());
        runBytes = 0;
      }
      runBytes += end - begin;
      jobs_.push_back({t, begin, end});
    }
  }
  runs_.push_back(jobs_.size());
}

bool Extraction::StopRequested() {
  if (!stop_.load(std::memory_order_relaxed) && seams_.interrupted()) stop_ = true;
  return stop_.load(std::memory_order_relaxed);
}

int Extraction::Run() {
  bool allWritten = true;
  {
    const size_t workerCount =
        std::clamp<size_t>(settings_.workers, 1, std::max<size_t>(runs_.size() - 1, 1));
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { Work(); });

    uint32_t nextTask = 0;
    for (size_t entry = 0; entry < plan_.fates.size(); ++entry) {
      switch (plan_.fates[entry]) {
        case EntryFate::kNotPicked:
        case EntryFate::kSuperseded:
          continue;
        case EntryFate::kUnsafe:
          ReportProblem(entry, "unsafe name: it leads out of the folder or names nothing");
          allWritten = false;
          continue;
        case EntryFate::kFolderInTheWay:
          ReportProblem(entry, "other entries need a folder at its path");
          allWritten = false;
          continue;
        case EntryFate::kWrite:
          break;
      }
      const uint32_t task = nextTask++;
      if (!AwaitTask(task)) break;
      const Outcome& outcome = tasks_[task].outcome;
      if (outcome.kind == Outcome::Kind::kFailed) {
        ReportProblem(entry, outcome.reason);
        allWritten = false;
      } else if (outcome.kind == Outcome::Kind::kWritten && settings_.verbose && !settings_.quiet) {
        progress_.Clear();
        console_.out << plan_.PathOf(plan_.tasks[task], settings_.separator) << '\n';
        // Where the progress line is drawn, the path must be out before it.
        if (console_.errorIsTerminal) console_.out.flush();
      }
      progress_.Update(Counts());
    }
    // Leaving the block waits for the workers, which finish what they began.
  }
  progress_.Clear();
  console_.out.flush();
  if (stop_) {
    console_.err << "btdx: interrupted\n";
    return kInterrupted;
  }
  return allWritten ? kDone : kSomeFailed;
}

bool Extraction::AwaitTask(uint32_t taskIndex) {
  // The reporter wakes at each tick, or when the last task is done: never
  // once per task, which would cost the workers more than the reports.
  while (!tasks_[taskIndex].done.load(std::memory_order_acquire)) {
    if (StopRequested()) return false;
    progress_.Update(Counts());
    std::unique_lock lock(wakeMutex_);
    wakeSignal_.wait_for(lock, kProgressTick, [this] { return allDone_; });
  }
  return true;
}

void Extraction::Work() {
  ReadAhead ahead(archive_.file());
  while (!StopRequested()) {
    const size_t run = nextRun_.fetch_add(1);
    if (run + 1 >= runs_.size()) return;
    for (size_t job = runs_[run]; job < runs_[run + 1] && !StopRequested(); ++job) {
      if (const auto entry = ReadTogether(jobs_[job]);
          entry && !ahead.Find(entry->offset, entry->size)) {
        FillAhead(ahead, job, runs_[run + 1]);
      }
      RunJob(jobs_[job], ahead);
    }
  }
}

std::optional<format::Entry> Extraction::ReadTogether(const Job& job) const {
  const format::Entry entry = archive_.entry(plan_.tasks[job.task].entry);
  if (entry.packed() || entry.size >= kReadTogether || job.begin != 0 || job.end != entry.size ||
      !archive_.InBounds(entry)) {
    return std::nullopt;
  }
  return entry;
}

void Extraction::FillAhead(ReadAhead& ahead, size_t job, size_t runEnd) const {
  const format::Entry first = *ReadTogether(jobs_[job]);
  uint64_t end = first.offset + first.size;
  for (++job; job < runEnd; ++job) {
    const auto next = ReadTogether(jobs_[job]);
    if (!next || next->offset < end || next->offset - end > kReadAheadGap ||
        next->offset + next->size - first.offset > ReadAhead::kLimit) {
      break;
    }
    end = next->offset + next->size;
  }
  ahead.Fill(first.offset, end);
}

void Extraction::RunJob(const Job& job, const ReadAhead& ahead) {
  TaskState& state = tasks_[job.task];
  const ExtractPlan::Task& task = plan_.tasks[job.task];
  const format::Entry entry = archive_.entry(task.entry);
  const auto prepare = [&] {
    state.writing = std::make_unique<Writing>();
    Outcome refusal = Prepare(task, entry, *state.writing);
    if (refusal.kind != Outcome::Kind::kPending) {
      state.writing->failed = true;
      state.writing->outcome = std::move(refusal);
    }
  };
  // Only the parts of a large entry need to agree on who prepares its file;
  // a whole entry prepares its own, and spares the system a wake-up call.
  if (job.begin == 0 && job.end == entry.size) {
    prepare();
  } else {
    std::call_once(state.prepared, prepare);
  }
  Writing& writing = *state.writing;
  bool failed;
  {
    std::lock_guard lock(writing.mutex);
    failed = writing.failed;
  }
  if (!failed) {
    Outcome result =
        entry.packed() ? WritePacked(entry, state) : CopyStored(entry, job, state, ahead);
    if (result.kind != Outcome::Kind::kPending) {
      std::lock_guard lock(writing.mutex);
      if (!writing.failed) {
        writing.failed = true;
        writing.outcome = std::move(result);
      }
    }
  }
  if (state.partsLeft.fetch_sub(1) == 1) Finish(job.task, entry, state);
}

Extraction::Outcome Extraction::Prepare(const ExtractPlan::Task& task, const format::Entry& entry,
                                        Writing& writing) {
  if (StopRequested()) return {Outcome::Kind::kStopped, {}};
  const FolderTable::Opened opened = folders_.Open(task.folder);
  writing.holdsFolder = true;
  if (!opened.folder) return {Outcome::Kind::kFailed, FolderRefusal(opened)};
  if (settings_.keep && opened.folder->Holds(task.leaf)) return {Outcome::Kind::kKept, {}};
  if (!archive_.InBounds(entry)) {
    // The reader says how, without a byte read.
    RefusingSink nothing;
    return {Outcome::Kind::kFailed, archive_.Read(entry, nothing).error().message};
  }
  platform::OutputStatus status;
  writing.file = opened.folder->CreatePending(status);
  if (!status.ok()) return {Outcome::Kind::kFailed, "cannot write: " + status.reason};
  return {};
}

bool Extraction::CountPiece(TaskState& state, uint64_t length) {
  state.bytesCounted += length;
  bytesDone_ += length;
  return !StopRequested();
}

Extraction::Outcome Extraction::CopyStored(const format::Entry& entry, const Job& job,
                                           TaskState& state, const ReadAhead& ahead) {
  const uint64_t length = job.end - job.begin;
  const auto held = job.begin == 0 ? ahead.Find(entry.offset, length) : std::nullopt;
  const platform::OutputStatus status =
      held ? AppendHeld(*held, state)
           : state.writing->file.CopyRange(
                 archive_.file().handle(), entry.offset + job.begin, length, job.begin,
                 [&](uint64_t piece) { return CountPiece(state, piece); });
  switch (status.kind) {
    case platform::OutputStatus::Kind::kDone: return {};
    case platform::OutputStatus::Kind::kStopped: return {Outcome::Kind::kStopped, {}};
    default: return {Outcome::Kind::kFailed, "cannot write: " + status.reason};
  }
}

platform::OutputStatus Extraction::AppendHeld(std::span<const char> bytes, TaskState& state) {
  platform::OutputStatus status = state.writing->file.Append(bytes);
  if (status.ok() && !CountPiece(state, bytes.size())) {
    status = {platform::OutputStatus::Kind::kStopped, {}};
  }
  return status;
}

Extraction::Outcome Extraction::WritePacked(const format::Entry& entry, TaskState& state) {
  PendingFileSink sink(state.writing->file, entry.size,
                       [&](uint64_t length) { return CountPiece(state, length); });
  const format::Status read = archive_.Read(entry, sink);
  switch (sink.refusal()) {
    case PendingFileSink::Refusal::kStopped: return {Outcome::Kind::kStopped, {}};
    case PendingFileSink::Refusal::kWriteFailed:
      return {Outcome::Kind::kFailed, "cannot write: " + sink.writeStatus().reason};
    case PendingFileSink::Refusal::kTooLong:
      return {Outcome::Kind::kFailed,
              "inflates to more than its size of " + std::to_string(entry.size) + " bytes"};
    case PendingFileSink::Refusal::kNone: break;
  }
  if (!read.ok()) return {Outcome::Kind::kFailed, read.error().message};
  return {};
}

void Extraction::Finish(uint32_t taskIndex, const format::Entry& entry, TaskState& state) {
  const ExtractPlan::Task& task = plan_.tasks[taskIndex];
  std::unique_ptr<Writing> writing = std::move(state.writing);
  Outcome outcome;
  if (writing->failed) {
    outcome = std::move(writing->outcome);
  } else if (state.bytesCounted.load() != entry.size) {
    // Never a file of another length than the entry's, whatever happened.
    outcome = {Outcome::Kind::kFailed, "cannot write: the file's length is not the entry's size"};
  } else {
    const platform::OutputStatus named = writing->file.Commit(task.leaf, !settings_.keep);
    if (named.ok()) {
      outcome = {Outcome::Kind::kWritten, {}};
    } else if (named.kind == platform::OutputStatus::Kind::kExists) {
      outcome = {Outcome::Kind::kKept, {}};
    } else {
      outcome = {Outcome::Kind::kFailed, "cannot write: " + named.reason};
    }
  }
  writing->file = {};  // removed unless it was named
  if (writing->holdsFolder) folders_.Release(task.folder);
  // Whatever was not copied counts as done too: the entry is.
  const uint64_t counted = state.bytesCounted.load();
  if (counted < entry.size) bytesDone_ += entry.size - counted;
  state.outcome = std::move(outcome);
  state.done.store(true, std::memory_order_release);
  if (++entriesDone_ == plan_.tasks.size()) {
    std::lock_guard lock(wakeMutex_);
    allDone_ = true;
    wakeSignal_.notify_one();
  }
}

void Extraction::ReportProblem(size_t entry, const std::string& reason) {
  progress_.Clear();
  const format::Entry shown = archive_.entry(static_cast<uint32_t>(entry));
  ReportEntryProblem(console_, settings_.archiveShown, shown.number(), names_.Display(shown.name),
                     reason);
}

std::string Extraction::FolderRefusal(const FolderTable::Opened& opened) const {
  const std::string& path = plan_.folders[opened.refusedAt].path;
  switch (opened.status.kind) {
    case platform::OutputStatus::Kind::kLinkInTheWay:
      return "the folder level " + path + " is a link";
    case platform::OutputStatus::Kind::kNotAFolder:
      return "the folder level " + path + " is not a folder";
    default:
      return "cannot make the folder " + path + ": " + opened.status.reason;
  }
}

ProgressCounts Extraction::Counts() const {
  return {entriesDone_.load(), plan_.tasks.size(), bytesDone_.load(), bytesTotal_};
}

}  // namespace btdx::cli
