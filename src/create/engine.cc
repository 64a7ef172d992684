#include "create/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "format/archive_writer.h"
#include "format/deflate_stream.h"
#include "format/layout.h"

namespace btdx::create {
namespace {

using format::layout::kRecordSize;

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr size_t kWriteBuffer = 1 << 20;   // small entries' bytes gathered into one write
constexpr size_t kRecordsAtOnce = 2048;    // records gathered into one write
constexpr size_t kMostInFlight = 8;        // chunks being read or deflated at once, at most

// One chunk of one entry's file: the unit of the workers' work.
struct Job {
  uint32_t entry;
  uint32_t chunk;
  uint32_t chunks;
};

// A chunk's outcome, waiting for its turn to be written.
struct Slot {
  bool done = false;
  bool packed = false;        // `output` holds deflated bytes; otherwise `input` is stored
  std::vector<char> input;    // the dictionary, the chunk, one byte to see growth
  size_t dictionary = 0;      // bytes of `input` before the chunk
  size_t length = 0;          // of the chunk
  std::vector<char> output;
  uint32_t adler = 1;         // of the chunk's bytes
  std::string failure;        // non-empty: the file cannot be stored
};

uint32_t ChunksOf(uint64_t size) {
  return static_cast<uint32_t>(std::max<uint64_t>(1, (size + kChunkSize - 1) / kChunkSize));
}

// The archive's bytes, written at increasing offsets through a buffer.
class Cursor {
 public:
  explicit Cursor(platform::PendingFile& file, uint64_t at) : file_(file), at_(at), start_(at) {
    buffer_.reserve(kWriteBuffer);
  }
  uint64_t at() const { return at_; }
  platform::OutputStatus Put(std::span<const char> bytes) {
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (auto flushed = Flush(); !flushed.ok()) return flushed;
    }
    if (bytes.size() >= kWriteBuffer) {
      auto written = file_.WriteAt(bytes, at_);
      at_ += bytes.size();
      start_ = at_;
      return written;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    at_ += bytes.size();
    return {};
  }
  platform::OutputStatus Flush() {
    if (buffer_.empty()) return {};
    auto written = file_.WriteAt(buffer_, start_);
    buffer_.clear();
    start_ = at_;
    return written;
  }
  // Goes back to `at`, after a flush: what follows is written anew.
  void MoveTo(uint64_t at) { at_ = start_ = at; }

 private:
  platform::PendingFile& file_;
  uint64_t at_, start_;
  std::vector<char> buffer_;
};

class Writer {
 public:
  Writer(const Plan& plan, const InputTree& tree, const format::Archive* old,
         const Settings& settings, platform::PendingFile& output, Observer& observer)
      : plan_(plan), tree_(tree), old_(old), settings_(settings), output_(output),
        observer_(observer),
        cursor_(output, format::DataStart(static_cast<uint32_t>(plan.entries.size()))) {
    for (uint32_t e = 0; e < plan_.entries.size(); ++e) {
      const PlanEntry& entry = plan_.entries[e];
      totals_.bytesTotal += entry.size;
      const uint32_t chunks = entry.carried ? 1 : ChunksOf(entry.size);
      for (uint32_t c = 0; c < chunks; ++c) jobs_.push_back({e, c, chunks});
    }
    totals_.entriesTotal = plan_.entries.size();
    const unsigned workers = std::max(1u, settings_.workers);
    window_ = std::clamp<size_t>(2 * size_t{workers}, 4, kMostInFlight);
    slots_.resize(window_);
    workerCount_ = static_cast<unsigned>(std::min<size_t>(workers, jobs_.size()));
  }

  Summary Run();

 private:
  void Work();
  void RunJob(const Job& job, Slot& slot, format::ChunkDeflater* deflater);
  // Writes what the job's slot holds; false to stop.
  bool Take(const Job& job, Slot& slot);
  bool FinishEntry(uint32_t e);
  bool WriteStoredAgain(uint32_t e);
  bool PutRecord(uint32_t e, uint64_t offset, uint32_t packedSize, uint32_t size);
  bool FlushRecords();
  bool WriteTail();
  bool Fail(const platform::OutputStatus& status) {
    summary_.outcome = Summary::Outcome::kFailed;
    summary_.reason = "cannot write: " + status.reason;
    return false;
  }

  const Plan& plan_;
  const InputTree& tree_;
  const format::Archive* old_;
  const Settings& settings_;
  platform::PendingFile& output_;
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

  // The entry being written, by the writer alone.
  uint64_t entryStart_ = 0;
  uint64_t entryPacked_ = 0;
  uint32_t entryAdler_ = 1;
  bool entryPackedChunks_ = false;
  bool entryFailed_ = false;
  std::atomic<bool> refused_{false};  // nothing is written once a file is refused

  std::vector<char> records_;  // gathered, from record recordsFrom_ on
  uint32_t recordsFrom_ = 0;
};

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
  slot.failure.clear();
  slot.packed = false;
  slot.output.clear();
  slot.length = 0;
  slot.dictionary = 0;
  const PlanEntry& entry = plan_.entries[job.entry];
  if (entry.carried) return;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  const uint64_t begin = uint64_t{job.chunk} * kChunkSize;
  const auto length = static_cast<size_t>(std::min<uint64_t>(kChunkSize, entry.size - begin));
  const bool last = job.chunk + 1 == job.chunks;
  const bool deflate = !settings_.store && !refused_;
  const size_t dictionary =
      deflate && job.chunk > 0 ? static_cast<size_t>(std::min<uint64_t>(format::kDeflateWindow, begin)) : 0;
  format::Result<std::unique_ptr<InputFile>> file = tree_.Open(entry.path);
  if (!file) {
    slot.failure = "cannot open: " + file.error().message;
    return;
  }
  const size_t want = dictionary + length + (last ? 1 : 0);
  slot.input.resize(want);
  const int64_t got = file.value()->ReadAt(begin - dictionary, slot.input);
  if (got < 0) {
    slot.failure = "cannot read";
    return;
  }
  if (static_cast<size_t>(got) != dictionary + length) {
    slot.failure = "changed size while it was read";
    return;
  }
  slot.dictionary = dictionary;
  slot.length = length;
  if (!deflate) return;
  const std::span<const char> bytes(slot.input.data() + dictionary, length);
  const std::span<const char> before(slot.input.data(), dictionary);
  if (!deflater || !deflater->ready()) {
    slot.failure = "out of memory while deflating";
    return;
  }
  slot.adler = format::Adler32(bytes);
  if (job.chunk == 0) {
    const auto header = format::ZlibHeader(settings_.level);
    slot.output.assign(header.begin(), header.end());
  }
  if (!deflater->Deflate(before, bytes, last, slot.output)) {
    slot.failure = "cannot deflate";
    return;
  }
  if (job.chunks == 1) {
    const auto trailer = format::ZlibTrailer(slot.adler);
    slot.output.insert(slot.output.end(), trailer.begin(), trailer.end());
    slot.packed = slot.output.size() < length;
  } else {
    slot.packed = true;
  }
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
          summary_.outcome = Summary::Outcome::kStopped;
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
  const PlanEntry& entry = plan_.entries[job.entry];
  if (job.chunk == 0) {
    if (auto flushed = cursor_.Flush(); !flushed.ok()) return Fail(flushed);
    entryStart_ = cursor_.at();
    entryPacked_ = 0;
    entryAdler_ = 1;
    entryFailed_ = false;
    entryPackedChunks_ = job.chunks > 1 && !settings_.store;
  }
  if (entry.carried) {
    const format::Entry carried = old_->entry(*entry.oldRecord);
    if (!refused_ && carried.storedSize() > 0) {
      const platform::OutputStatus copied = output_.CopyRange(
          old_->StoredBytes(carried).file, carried.offset, carried.storedSize(), cursor_.at(),
          [this](uint64_t) { return !observer_.ShouldStop(); });
      if (copied.kind == platform::OutputStatus::Kind::kStopped) {
        summary_.outcome = Summary::Outcome::kStopped;
        return false;
      }
      if (!copied.ok()) return Fail(copied);
      cursor_.MoveTo(cursor_.at() + carried.storedSize());
    }
    totals_.bytesDone += entry.size;
    if (!PutRecord(job.entry, entryStart_, carried.packedSize, carried.size)) return false;
    ++totals_.entriesDone;
    observer_.EntryStored(entry, job.entry);
    return true;
  }
  if (!slot.failure.empty()) {
    if (!entryFailed_) {
      entryFailed_ = true;
      refused_ = true;
      observer_.FileRefused(entry.path, slot.failure);
    }
  } else if (!entryFailed_ && !refused_) {
    const std::span<const char> bytes =
        slot.packed || entryPackedChunks_
            ? std::span<const char>(slot.output)
            : std::span<const char>(slot.input.data() + slot.dictionary, slot.length);
    if (auto put = cursor_.Put(bytes); !put.ok()) return Fail(put);
    entryPacked_ += bytes.size();
    entryAdler_ = job.chunk == 0 ? slot.adler : format::Adler32Combine(entryAdler_, slot.adler, slot.length);
    if (job.chunks == 1) entryPackedChunks_ = slot.packed;
  }
  totals_.bytesDone += slot.length;
  if (job.chunk + 1 < job.chunks) return true;
  ++totals_.entriesDone;
  if (entryFailed_ || refused_) return true;
  return FinishEntry(job.entry);
}

bool Writer::FinishEntry(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  const auto size = static_cast<uint32_t>(entry.size);
  uint32_t packedSize = 0;
  if (entryPackedChunks_) {
    const bool joined = ChunksOf(entry.size) > 1;
    if (joined) {
      const auto trailer = format::ZlibTrailer(entryAdler_);
      entryPacked_ += trailer.size();
      if (entryPacked_ < entry.size) {
        if (auto put = cursor_.Put(trailer); !put.ok()) return Fail(put);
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
  if (auto flushed = cursor_.Flush(); !flushed.ok()) return Fail(flushed);
  format::Result<std::unique_ptr<InputFile>> file = tree_.Open(entry.path);
  const auto refuse = [&](const std::string& why) {
    entryFailed_ = refused_ = true;
    observer_.FileRefused(entry.path, why);
    return true;
  };
  if (!file) return refuse("cannot open: " + file.error().message);
  std::vector<char> piece(kChunkSize + 1);
  for (uint64_t done = 0; done < entry.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkSize, entry.size - done));
    const bool last = done + want == entry.size;
    const std::span<char> buffer(piece.data(), want + (last ? 1 : 0));
    const int64_t got = file.value()->ReadAt(done, buffer);
    if (got < 0) return refuse("cannot read");
    if (static_cast<size_t>(got) != want) return refuse("changed size while it was read");
    if (auto written = output_.WriteAt({piece.data(), want}, entryStart_ + done); !written.ok()) {
      return Fail(written);
    }
    done += want;
    if (observer_.ShouldStop()) {
      summary_.outcome = Summary::Outcome::kStopped;
      return false;
    }
  }
  cursor_.MoveTo(entryStart_ + entry.size);
  return true;
}

bool Writer::PutRecord(uint32_t e, uint64_t offset, uint32_t packedSize, uint32_t size) {
  std::array<char, kRecordSize> record{};
  const PlanEntry& entry = plan_.entries[e];
  if (entry.oldRecord) {
    format::Result<std::array<char, 36>> raw = old_->RawRecord(*entry.oldRecord);
    if (!raw) {
      summary_.outcome = Summary::Outcome::kFailed;
      summary_.reason = raw.error().message;
      return false;
    }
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
  if (auto written = output_.WriteAt(records_, at); !written.ok()) return Fail(written);
  recordsFrom_ += static_cast<uint32_t>(records_.size() / kRecordSize);
  records_.clear();
  return true;
}

bool Writer::WriteTail() {
  if (!FlushRecords()) return false;
  const uint64_t tableAt = cursor_.at();
  std::string names;
  for (const PlanEntry& entry : plan_.entries) {
    format::AppendName(names, entry.storedName);
    if (names.size() >= kWriteBuffer) {
      if (auto put = cursor_.Put(names); !put.ok()) return Fail(put);
      names.clear();
    }
  }
  if (auto put = cursor_.Put(names); !put.ok()) return Fail(put);
  if (auto flushed = cursor_.Flush(); !flushed.ok()) return Fail(flushed);
  const std::string header =
      format::HeaderBytes(plan_.version, static_cast<uint32_t>(plan_.entries.size()), tableAt);
  if (auto written = output_.WriteAt(header, 0); !written.ok()) return Fail(written);
  if (auto cut = output_.SetLength(cursor_.at()); !cut.ok()) return Fail(cut);
  summary_.archiveSize = cursor_.at();
  return true;
}

}  // namespace

Summary WriteArchive(const Plan& plan, const InputTree& tree, const format::Archive* old,
                     const Settings& settings, platform::PendingFile& output, Observer& observer) {
  Writer writer(plan, tree, old, settings, output, observer);
  return writer.Run();
}

}  // namespace btdx::create
