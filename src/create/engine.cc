#include "create/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "format/archive_writer.h"
#include "format/byte_sink.h"
#include "format/deflate_stream.h"
#include "format/layout.h"

namespace btdx::create {
namespace {

using format::layout::kRecordSize;

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr size_t kWriteBuffer = 1 << 20;   // small entries' bytes gathered into one write
constexpr size_t kDirectWrite = 64 << 10;  // bytes written as they are rather than gathered
constexpr size_t kRecordsAtOnce = 2048;    // records gathered into one write
// Whole files of one chunk are gathered into one job up to these bounds, so
// that a tree of small files costs few hand-overs between the workers and
// the writer.
constexpr uint64_t kBatchBytes = 1 << 20;
constexpr uint32_t kBatchFiles = 1024;
// A stored file larger than a chunk is copied straight into its place by
// one worker, in pieces of Options::copyPiece: copies into one file side by
// side only wait for each other.

// The unit of the workers' work: whole entries of one chunk each, side by
// side in record order, or one chunk of a larger entry.
struct Job {
  uint32_t entry;
  uint32_t entries;  // from `entry` on, each whole; 1 for a chunk
  uint32_t chunk;
  uint32_t chunks;   // of the entry, when it is one
  // Where a stored entry larger than a chunk lies in the archive: it is
  // copied straight there, in the kernel where the system can.
  uint64_t at = 0;
  bool inPlace = false;  // the entry is copied so
};

// One file's chunk within a job's outcome.
struct Part {
  size_t inputAt = 0;     // where its dictionary begins in the slot's input
  size_t dictionary = 0;  // bytes of input before the chunk
  size_t length = 0;      // of the chunk
  size_t outputAt = 0, outputLength = 0;
  bool packed = false;    // the output holds deflated bytes; otherwise the input is stored
  bool copied = false;    // already in the archive, in its place
  uint32_t adler = 1;     // of the chunk's bytes
  std::string failure;    // non-empty: the file cannot be stored
};

// A job's outcome, waiting for its turn to be written. Its buffers keep
// their room from job to job.
struct Slot {
  bool done = false;
  std::vector<char> input;   // each part's dictionary, chunk and one byte to see growth
  std::vector<char> output;  // the parts' deflated bytes
  std::vector<Part> parts;
  std::optional<Error> carriedFault;  // of a carried entry: it must not be carried
};

uint32_t ChunksOf(uint64_t size, uint64_t chunkSize) {
  return static_cast<uint32_t>(std::max<uint64_t>(1, (size + chunkSize - 1) / chunkSize));
}

// The archive's bytes, written at increasing offsets through a buffer.
class Cursor {
 public:
  explicit Cursor(ArchiveOutput& file, uint64_t at) : file_(file), at_(at), start_(at) {
    buffer_.reserve(kWriteBuffer);
  }
  uint64_t at() const { return at_; }
  Status Put(std::span<const char> bytes) {
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (Status flushed = Flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kDirectWrite) {
      if (Status flushed = Flush(); !flushed) return flushed;
      auto written = file_.WriteAt(bytes, at_);
      at_ += bytes.size();
      start_ = at_;
      return written;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    at_ += bytes.size();
    return Ok();
  }
  Status Flush() {
    if (buffer_.empty()) return Ok();
    auto written = file_.WriteAt(buffer_, start_);
    buffer_.clear();
    start_ = at_;
    return written;
  }
  // Goes on at `at`: the bytes gathered so far go out first, to where they
  // belong, since the buffer is always written at the place it began.
  Status MoveTo(uint64_t at) {
    Status flushed = Flush();
    at_ = start_ = at;
    return flushed;
  }

 private:
  ArchiveOutput& file_;
  uint64_t at_, start_;
  std::vector<char> buffer_;
};

class Writer {
 public:
  Writer(const Plan& plan, const InputTree* tree, const format::Archive* old,
         const Options& settings, ArchiveOutput& output, Observer& observer)
      : plan_(plan), tree_(tree), old_(old), settings_(settings), output_(output),
        observer_(observer),
        cursor_(output, format::DataStart(static_cast<uint32_t>(plan.entries.size()))) {
    PlanJobs();
    totals_.entriesTotal = plan_.entries.size();
    const unsigned workers = std::max(1u, settings_.workers);
    window_ = std::clamp<size_t>(2 * size_t{workers}, std::min<size_t>(4, settings_.mostInFlight),
                                 std::max<size_t>(1, settings_.mostInFlight));
    slots_.resize(window_);
    workerCount_ = static_cast<unsigned>(std::min<size_t>(workers, jobs_.size()));
    // Carrying a stored entry over is the writer's copy alone: a run with
    // nothing else to do (a delete from an archive of stored entries)
    // starts no thread.
    if (std::none_of(jobs_.begin(), jobs_.end(), [this](const Job& job) { return GivesWorkerWork(job); })) {
      workerCount_ = 1;
    }
  }

  Summary Run();

 private:
  void PlanJobs();
  bool GivesWorkerWork(const Job& job) const;
  void Work();
  void RunJob(const Job& job, Slot& slot, format::ChunkDeflater* deflater);
  // Whether the entry may be copied straight into its place rather than
  // read: where that place is known before the entries ahead of it are
  // written (PlanJobs).
  bool CopiedInPlace(const PlanEntry& entry) const {
    return Stored(entry) && !entry.carried && entry.size > settings_.chunkSize;
  }
  // Whether the file goes in as it is, not packed.
  bool Stored(const PlanEntry& entry) const { return settings_.store || entry.store; }
  // Reads one chunk of entry `e` into the slot's input at `inputAt`;
  // deflates it unless it is to be stored.
  void RunPart(uint32_t e, uint32_t chunk, uint32_t chunks, Slot& slot, Part& part,
               format::ChunkDeflater* deflater);
  // Copies a stored entry straight into its place at `at`.
  void CopyPart(uint32_t e, uint64_t at, InputFile& file, Part& part);
  // Why the carried entry `e` must not be carried, or nothing: a packed
  // entry is inflated once, as verify does, since its bytes go over as
  // they are stored.
  std::optional<Error> CarriedFault(uint32_t e);
  // Writes what the job's slot holds; false to stop.
  bool Take(const Job& job, Slot& slot);
  // `putAt`: the part's bytes are in the archive already, there.
  bool TakePart(uint32_t e, uint32_t chunk, uint32_t chunks, const Slot& slot, const Part& part,
                std::optional<uint64_t> putAt = std::nullopt);
  // Writes the job's files at once when all are stored and lie side by
  // side in the slot: true when it did.
  bool PutSideBySide(const Job& job, const Slot& slot, Status& status);
  bool TakeCarried(uint32_t e);
  // Copies the carried entries gathered so far; false to stop.
  bool CopyCarried();
  bool FinishEntry(uint32_t e);
  bool WriteStoredAgain(uint32_t e);
  bool PutRecord(uint32_t e, uint64_t offset, uint32_t packedSize, uint32_t size);
  bool FlushRecords();
  bool WriteTail();
  bool Fail(const Status& status) { return Fail(status.error().Within("cannot write")); }
  bool Fail(Error error) {
    summary_.outcome = Summary::Outcome::kFailed;
    summary_.error = std::move(error);
    return false;
  }
  // The file of the tree at `path`, when the run has a tree.
  Result<std::unique_ptr<InputFile>> Open(const TreeFile& path) const {
    if (!tree_) return Error::InvalidArgument("no tree of files to read from");
    return tree_->Open(path);
  }

  const Plan& plan_;
  const InputTree* tree_;
  const format::Archive* old_;
  const Options& settings_;
  ArchiveOutput& output_;
  Observer& observer_;
  Cursor cursor_;
  std::vector<Job> jobs_;
  size_t window_ = 4;
  unsigned workerCount_ = 1;
  Summary summary_;
  ProgressCounts totals_;

  std::mutex mutex_;
  std::condition_variable jobFree_;   // workers wait for room in the window
  std::condition_variable slotDone_;  // the writer waits for its next slot
  std::vector<Slot> slots_;
  size_t nextJob_ = 0;  // under mutex_
  size_t taken_ = 0;    // jobs written, under mutex_
  bool stop_ = false;   // under mutex_
  std::optional<Error> workerWrite_;  // a worker's write that failed, under mutex_

  // The entry being written, by the writer alone.
  uint64_t entryStart_ = 0;
  uint64_t entryPacked_ = 0;
  uint32_t entryAdler_ = 1;
  bool entryPackedChunks_ = false;
  bool entryFailed_ = false;
  std::atomic<bool> refused_{false};  // nothing is written once a file is refused

  // Carried entries that lie side by side in the old archive, copied in one
  // go: from `carriedFrom_` there, to `carriedTo_` here.
  std::optional<format::Entry> carriedFirst_;
  uint64_t carriedFrom_ = 0, carriedTo_ = 0, carriedLength_ = 0;

  std::vector<char> records_;  // gathered, from record recordsFrom_ on
  uint32_t recordsFrom_ = 0;
};

void Writer::PlanJobs() {
  uint64_t batchBytes = 0;
  bool batching = false;  // the last job gathers whole files
  // Where each entry will lie, as long as every entry before it is carried
  // or stored as it is: a packed one's size is known once it is deflated.
  uint64_t at = cursor_.at();
  bool known = true;
  for (uint32_t e = 0; e < plan_.entries.size(); ++e) {
    const PlanEntry& entry = plan_.entries[e];
    totals_.bytesTotal += entry.size;
    const uint64_t entryAt = at;
    at += entry.carried ? old_->entry(*entry.oldRecord).storedSize() : entry.size;
    const bool inPlace = known && CopiedInPlace(entry);
    known = known && (entry.carried || Stored(entry));
    const uint32_t chunks = entry.carried || inPlace ? 1 : ChunksOf(entry.size, settings_.chunkSize);
    const bool whole = !entry.carried && !inPlace && chunks == 1;
    if (whole && batching && batchBytes + entry.size <= kBatchBytes &&
        jobs_.back().entries < kBatchFiles) {
      ++jobs_.back().entries;
      batchBytes += entry.size;
      continue;
    }
    for (uint32_t c = 0; c < chunks; ++c) jobs_.push_back({e, 1, c, chunks, entryAt, inPlace});
    batching = whole;
    batchBytes = whole ? entry.size : 0;
  }
}

bool Writer::GivesWorkerWork(const Job& job) const {
  const PlanEntry& entry = plan_.entries[job.entry];
  return !entry.carried || old_->entry(*entry.oldRecord).packed();
}

void Writer::Work() {
  std::unique_ptr<format::ChunkDeflater> deflater;
  for (;;) {
    size_t j;
    {
      std::unique_lock lock(mutex_);
      jobFree_.wait(lock, [&] { return stop_ || nextJob_ >= jobs_.size() || nextJob_ < taken_ + window_; });
      if (stop_ || nextJob_ >= jobs_.size()) return;
      j = nextJob_++;
    }
    Slot& slot = slots_[j % window_];
    const Job& job = jobs_[j];
    if (!plan_.entries[job.entry].carried && !settings_.store && !deflater) {
      deflater = std::make_unique<format::ChunkDeflater>(settings_.level);
    }
    RunJob(job, slot, deflater.get());
    {
      std::lock_guard lock(mutex_);
      slot.done = true;
    }
    slotDone_.notify_one();
  }
}

void Writer::RunJob(const Job& job, Slot& slot, format::ChunkDeflater* deflater) {
  slot.parts.clear();
  slot.output.clear();
  slot.carriedFault.reset();
  if (plan_.entries[job.entry].carried) {
    slot.parts.emplace_back();
    slot.carriedFault = CarriedFault(job.entry);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  slot.parts.resize(job.entries);
  if (job.inPlace) {  // a job of its own
    Part& part = slot.parts.front();
    Result<std::unique_ptr<InputFile>> file = Open(plan_.entries[job.entry].path);
    if (!file) {
      part = Part{};
      part.failure = "cannot open: " + file.error().message;
    } else {
      CopyPart(job.entry, job.at, *file.value(), part);
    }
    return;
  }
  size_t inputAt = 0;
  for (uint32_t i = 0; i < job.entries; ++i) {
    Part& part = slot.parts[i];
    part.inputAt = inputAt;
    RunPart(job.entry + i, job.chunk, job.chunks, slot, part, deflater);
    // The next file's bytes follow on: its read takes the place of the
    // byte that showed this one did not grow.
    inputAt += part.dictionary + part.length;
  }
}

void Writer::CopyPart(uint32_t e, uint64_t at, InputFile& file, Part& part) {
  const PlanEntry& entry = plan_.entries[e];
  part = Part{};
  for (uint64_t done = 0; done < entry.size;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    const uint64_t length = std::min<uint64_t>(settings_.copyPiece, entry.size - done);
    int64_t copied = file.CopyInto(done, length, output_, at + done);
    if (copied < 0) {
      // The copy does not tell which side failed: the piece once more
      // through a buffer, which does. A write that fails (a full disk)
      // ends the run.
      const BufferedCopy again = CopyThroughBuffer(file, done, length, output_, at + done);
      if (!again.written) {
        std::lock_guard lock(mutex_);
        if (!workerWrite_) workerWrite_ = again.written.error();
        stop_ = true;
        return;
      }
      copied = again.copied;
    }
    if (copied < 0) {
      part.failure = "cannot read";
      return;
    }
    if (static_cast<uint64_t>(copied) != length) {
      part.failure = "changed size while it was read";
      return;
    }
    done += length;
  }
  char beyond;
  if (file.ReadAt(entry.size, {&beyond, 1}) != 0) {
    part.failure = "changed size while it was read";
    return;
  }
  part.length = static_cast<size_t>(entry.size);
  part.copied = true;
}

std::optional<Error> Writer::CarriedFault(uint32_t e) {
  const format::Entry entry = old_->entry(*plan_.entries[e].oldRecord);
  if (!entry.packed()) return std::nullopt;
  // The inflated bytes are only looked at on their way; a stop asked
  // meanwhile ends the inflating.
  class Discard final : public format::ByteSink {
   public:
    explicit Discard(Writer& writer) : writer_(writer) {}
    bool Write(std::span<const char>) override {
      std::lock_guard lock(writer_.mutex_);
      return !writer_.stop_;
    }

   private:
    Writer& writer_;
  } discard(*this);
  const Status read = old_->Read(entry, discard);
  if (read) return std::nullopt;
  return read.error().Within("entry " + std::to_string(entry.number()) + " " + std::string(entry.name) +
                             " is damaged");
}

void Writer::RunPart(uint32_t e, uint32_t chunk, uint32_t chunks, Slot& slot, Part& part,
                     format::ChunkDeflater* deflater) {
  const PlanEntry& entry = plan_.entries[e];
  const size_t inputAt = part.inputAt;
  part = Part{};
  part.inputAt = inputAt;
  part.outputAt = slot.output.size();
  const uint64_t begin = uint64_t{chunk} * settings_.chunkSize;
  const auto length = static_cast<size_t>(std::min<uint64_t>(settings_.chunkSize, entry.size - begin));
  const bool last = chunk + 1 == chunks;
  const bool deflate = !Stored(entry) && !refused_;
  const size_t dictionary =
      deflate && chunk > 0 ? static_cast<size_t>(std::min<uint64_t>(format::kDeflateWindow, begin)) : 0;
  Result<std::unique_ptr<InputFile>> file = Open(entry.path);
  if (!file) {
    part.failure = "cannot open: " + file.error().message;
    return;
  }
  const size_t want = dictionary + length + (last ? 1 : 0);
  // The input keeps its room: only what it never held before is cleared.
  if (slot.input.size() < part.inputAt + want + 1) slot.input.resize(part.inputAt + want + 1);
  const std::span<char> into(slot.input.data() + part.inputAt, want);
  const int64_t got = file.value()->ReadAt(begin - dictionary, into);
  if (got < 0) {
    part.failure = "cannot read";
    return;
  }
  if (static_cast<size_t>(got) != dictionary + length) {
    part.failure = "changed size while it was read";
    return;
  }
  part.dictionary = dictionary;
  part.length = length;
  if (!deflate) return;
  const std::span<const char> bytes(into.data() + dictionary, length);
  const std::span<const char> before(into.data(), dictionary);
  if (!deflater || !deflater->ready()) {
    part.failure = "out of memory while deflating";
    return;
  }
  part.adler = format::Adler32(bytes);
  if (chunk == 0) {
    const auto header = format::ZlibHeader(settings_.level);
    slot.output.insert(slot.output.end(), header.begin(), header.end());
  }
  if (!deflater->Deflate(before, bytes, last, slot.output)) {
    part.failure = "cannot deflate";
    return;
  }
  if (chunks == 1) {
    const auto trailer = format::ZlibTrailer(part.adler);
    slot.output.insert(slot.output.end(), trailer.begin(), trailer.end());
  }
  part.outputLength = slot.output.size() - part.outputAt;
  part.packed = chunks > 1 || part.outputLength < length;
  if (!part.packed) slot.output.resize(part.outputAt);  // stored: the room goes to the next
}

Summary Writer::Run() {
  records_.reserve(std::min<size_t>(plan_.entries.size(), kRecordsAtOnce) * kRecordSize);
  {
    // One worker is the writer itself: no thread is started.
    std::vector<std::jthread> workers;
    std::unique_ptr<format::ChunkDeflater> deflater;
    if (workerCount_ > 1) {
      for (unsigned i = 0; i < workerCount_; ++i) workers.emplace_back([this] { Work(); });
    } else if (!settings_.store) {
      deflater = std::make_unique<format::ChunkDeflater>(settings_.level);
    }
    bool going = true;
    for (size_t j = 0; j < jobs_.size() && going; ++j) {
      Slot& slot = slots_[j % window_];
      if (workers.empty()) {
        RunJob(jobs_[j], slot, deflater.get());
        slot.done = true;
      }
      {
        std::unique_lock lock(mutex_);
        while (!slot.done) {
          lock.unlock();
          const bool stop = observer_.ShouldStop();
          observer_.Progress(totals_);
          lock.lock();
          if (stop) {
            stop_ = true;
            break;
          }
          slotDone_.wait_for(lock, kTick, [&] { return slot.done; });
        }
        if (stop_) {
          if (!workerWrite_) {
            summary_.outcome = Summary::Outcome::kStopped;
          } else {
            Fail(workerWrite_->Within("cannot write"));
          }
          going = false;
          break;
        }
      }
      if (observer_.ShouldStop()) {
        summary_.outcome = Summary::Outcome::kStopped;
        going = false;
      } else {
        going = Take(jobs_[j], slot);
        observer_.Progress(totals_);
      }
      {
        std::lock_guard lock(mutex_);
        slot.done = false;
        ++taken_;
        if (!going) stop_ = true;
      }
      jobFree_.notify_all();
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    jobFree_.notify_all();
  }
  if (summary_.outcome != Summary::Outcome::kWritten) return summary_;
  if (refused_) {
    summary_.outcome = Summary::Outcome::kRefused;
    return summary_;
  }
  if (!WriteTail()) return summary_;
  summary_.entries = plan_.entries.size();
  summary_.bytesIn = totals_.bytesTotal;
  return summary_;
}

bool Writer::Take(const Job& job, Slot& slot) {
  if (plan_.entries[job.entry].carried) {
    if (slot.carriedFault) return Fail(*slot.carriedFault);
    return TakeCarried(job.entry);
  }
  if (!CopyCarried()) return false;
  Status status = Ok();
  uint64_t at = cursor_.at();
  const bool put = PutSideBySide(job, slot, status);
  if (!status) return Fail(status);
  for (uint32_t i = 0; i < job.entries; ++i) {
    std::optional<uint64_t> putAt;
    if (put) putAt = at;
    at += slot.parts[i].length;
    if (!TakePart(job.entry + i, job.chunk, job.chunks, slot, slot.parts[i], putAt)) return false;
  }
  return true;
}

bool Writer::PutSideBySide(const Job& job, const Slot& slot, Status& status) {
  if (job.entries < 2 || refused_ || slot.parts.empty()) return false;
  size_t end = slot.parts.front().inputAt;
  for (const Part& part : slot.parts) {
    if (part.packed || part.copied || !part.failure.empty() || part.dictionary != 0 ||
        part.inputAt != end) {
      return false;
    }
    end += part.length;
  }
  const size_t begin = slot.parts.front().inputAt;
  status = cursor_.Put({slot.input.data() + begin, end - begin});
  return status.ok();
}

bool Writer::TakeCarried(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  const format::Entry carried = old_->entry(*entry.oldRecord);
  totals_.bytesDone += entry.size;
  if (refused_) return true;
  const uint64_t length = carried.storedSize();
  if (length > 0 && (carriedLength_ == 0 || carried.offset != carriedFrom_ + carriedLength_)) {
    if (!CopyCarried()) return false;
    if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
    carriedFirst_ = carried;
    carriedFrom_ = carried.offset;
    carriedTo_ = cursor_.at();
  }
  const uint64_t at = cursor_.at();
  if (length > 0) {
    carriedLength_ += length;
    if (Status moved = cursor_.MoveTo(at + length); !moved) return Fail(moved);
  }
  if (!PutRecord(e, at, carried.packedSize, carried.size)) return false;
  ++totals_.entriesDone;
  observer_.EntryStored(entry, e);
  return true;
}

bool Writer::CopyCarried() {
  if (carriedLength_ == 0) return true;
  const Status copied = output_.CopyStored(*old_, *carriedFirst_, std::exchange(carriedLength_, 0),
                                          carriedTo_, [this](uint64_t) {
                                            observer_.Progress(totals_);
                                            return !observer_.ShouldStop();
                                          });
  if (!copied && copied.error().code == ErrorCode::kStopped) {
    summary_.outcome = Summary::Outcome::kStopped;
    return false;
  }
  if (!copied) return Fail(copied);
  return true;
}

bool Writer::TakePart(uint32_t e, uint32_t chunk, uint32_t chunks, const Slot& slot, const Part& part,
                      std::optional<uint64_t> putAt) {
  const PlanEntry& entry = plan_.entries[e];
  if (chunk == 0) {
    entryStart_ = putAt ? *putAt : cursor_.at();
    entryPacked_ = 0;
    entryAdler_ = 1;
    entryFailed_ = false;
    entryPackedChunks_ = chunks > 1 && !Stored(entry);
  }
  if (!part.failure.empty()) {
    if (!entryFailed_) {
      entryFailed_ = true;
      refused_ = true;
      observer_.FileRefused(entry.path, part.failure);
    }
  } else if (part.copied) {
    if (!entryFailed_ && !refused_) {
      // Already in its place: the bytes before it go out, and the cursor
      // goes on after it.
      if (Status moved = cursor_.MoveTo(cursor_.at() + part.length); !moved) return Fail(moved);
    }
  } else if (!entryFailed_ && !refused_) {
    const std::span<const char> bytes =
        part.packed ? std::span<const char>(slot.output.data() + part.outputAt, part.outputLength)
                    : std::span<const char>(slot.input.data() + part.inputAt + part.dictionary, part.length);
    if (!putAt) {
      if (Status written = cursor_.Put(bytes); !written) return Fail(written);
    }
    entryPacked_ += bytes.size();
    entryAdler_ = chunk == 0 ? part.adler : format::Adler32Combine(entryAdler_, part.adler, part.length);
    if (chunks == 1) entryPackedChunks_ = part.packed;
  }
  totals_.bytesDone += part.length;
  if (chunk + 1 < chunks) return true;
  ++totals_.entriesDone;
  if (entryFailed_ || refused_) return true;
  return FinishEntry(e);
}

bool Writer::FinishEntry(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  const auto size = static_cast<uint32_t>(entry.size);
  uint32_t packedSize = 0;
  if (entryPackedChunks_) {
    const bool joined = ChunksOf(entry.size, settings_.chunkSize) > 1;
    if (joined) {
      const auto trailer = format::ZlibTrailer(entryAdler_);
      entryPacked_ += trailer.size();
      if (entryPacked_ < entry.size) {
        if (Status put = cursor_.Put(trailer); !put) return Fail(put);
      }
    }
    if (entryPacked_ < entry.size) {
      packedSize = static_cast<uint32_t>(entryPacked_);
    } else if (joined) {
      // The stream came out no smaller than the file: the file as it is.
      if (!WriteStoredAgain(e)) return false;
      if (entryFailed_) return true;
    }
  }
  if (!PutRecord(e, entryStart_, packedSize, size)) return false;
  observer_.EntryStored(entry, e);
  return true;
}

bool Writer::WriteStoredAgain(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
  Result<std::unique_ptr<InputFile>> file = Open(entry.path);
  const auto refuse = [&](const std::string& why) {
    entryFailed_ = refused_ = true;
    observer_.FileRefused(entry.path, why);
    return true;
  };
  if (!file) return refuse("cannot open: " + file.error().message);
  std::vector<char> piece(static_cast<size_t>(settings_.chunkSize) + 1);
  for (uint64_t done = 0; done < entry.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(settings_.chunkSize, entry.size - done));
    const bool last = done + want == entry.size;
    const std::span<char> buffer(piece.data(), want + (last ? 1 : 0));
    const int64_t got = file.value()->ReadAt(done, buffer);
    if (got < 0) return refuse("cannot read");
    if (static_cast<size_t>(got) != want) return refuse("changed size while it was read");
    if (Status written = output_.WriteAt({piece.data(), want}, entryStart_ + done); !written) {
      return Fail(written);
    }
    done += want;
    if (observer_.ShouldStop()) {
      summary_.outcome = Summary::Outcome::kStopped;
      return false;
    }
  }
  if (Status moved = cursor_.MoveTo(entryStart_ + entry.size); !moved) return Fail(moved);
  return true;
}

bool Writer::PutRecord(uint32_t e, uint64_t offset, uint32_t packedSize, uint32_t size) {
  std::array<char, kRecordSize> record{};
  const PlanEntry& entry = plan_.entries[e];
  if (entry.oldRecord) {
    Result<std::array<char, 36>> raw = old_->RawRecord(*entry.oldRecord);
    if (!raw) return Fail(raw.error());
    std::copy(raw->begin(), raw->end(), record.begin());
  }
  format::PutRecordFields(record, offset, packedSize, size);
  records_.insert(records_.end(), record.begin(), record.end());
  if (records_.size() >= kRecordsAtOnce * kRecordSize) return FlushRecords();
  return true;
}

bool Writer::FlushRecords() {
  if (records_.empty()) return true;
  const uint64_t at = format::layout::kRecordsAt + uint64_t{recordsFrom_} * kRecordSize;
  if (Status written = output_.WriteAt(records_, at); !written) return Fail(written);
  recordsFrom_ += static_cast<uint32_t>(records_.size() / kRecordSize);
  records_.clear();
  return true;
}

bool Writer::WriteTail() {
  if (!CopyCarried() || !FlushRecords()) return false;
  const uint64_t tableAt = cursor_.at();
  std::string names;
  for (const PlanEntry& entry : plan_.entries) {
    format::AppendName(names, entry.storedName);
    if (names.size() >= kWriteBuffer) {
      if (Status put = cursor_.Put(names); !put) return Fail(put);
      names.clear();
    }
  }
  if (Status put = cursor_.Put(names); !put) return Fail(put);
  if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
  const std::string header =
      format::HeaderBytes(plan_.version, static_cast<uint32_t>(plan_.entries.size()), tableAt);
  if (Status written = output_.WriteAt(header, 0); !written) return Fail(written);
  if (Status cut = output_.SetLength(cursor_.at()); !cut) return Fail(cut);
  summary_.archiveSize = cursor_.at();
  return true;
}

}  // namespace

Summary WriteArchive(const Plan& plan, const InputTree* tree, const format::Archive* old,
                     const Options& settings, ArchiveOutput& output, Observer& observer) {
  Writer writer(plan, tree, old, settings, output, observer);
  return writer.Run();
}

}  // namespace btdx::create
