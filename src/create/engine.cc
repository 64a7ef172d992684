#include "create/engine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "create/chunk_reader.h"
#include "create/jobs.h"
#include "create/worker_pool.h"
#include "format/archive_builder.h"
#include "format/deflate_stream.h"

namespace btdx::create {
namespace {

constexpr size_t kWriteBuffer = 1 << 20;   // small entries' bytes gathered into one write
constexpr size_t kDirectWrite = 64 << 10;  // bytes written as they are rather than gathered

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

// Takes the jobs' slots in record order and puts their bytes where they
// belong: the entries' data one after another from the end of the records,
// carried entries that lie side by side in the old archive copied as one
// range, each entry's record once its data is in, and the tail at the end.
class Writer {
 public:
  Writer(const Plan& plan, const InputTree* tree, const format::Archive* old, const Options& options,
         ArchiveOutput& output, Observer& observer)
      : plan_(plan), old_(old), options_(options), output_(output), observer_(observer),
        builder_(plan.version, static_cast<uint32_t>(plan.entries.size()),
                 [&output](std::span<const char> bytes, uint64_t offset) { return output.WriteAt(bytes, offset); }),
        cursor_(output, builder_.dataStart()),
        jobs_(PlanJobs(plan, old, options, builder_.dataStart())),
        pool_(jobs_, Window(options)),
        reader_(plan, tree, old, options, output, pool_) {
    totals_.entriesTotal = plan_.entries.size();
    for (const PlanEntry& entry : plan_.entries) totals_.bytesTotal += entry.size;
  }

  Summary Run();

 private:
  // The jobs in flight at once: two a worker, within the options' bounds.
  static size_t Window(const Options& options) {
    const unsigned workers = std::max(1u, options.workers);
    return std::clamp<size_t>(2 * size_t{workers}, std::min<size_t>(4, options.mostInFlight),
                              std::max<size_t>(1, options.mostInFlight));
  }
  unsigned Workers() const {
    // Carrying a stored entry over is the writer's copy alone: a run with
    // nothing else to do (a delete from an archive of stored entries)
    // starts no thread.
    if (std::none_of(jobs_.begin(), jobs_.end(),
                     [this](const Job& job) { return GivesWorkerWork(job, plan_, old_); })) {
      return 1;
    }
    return static_cast<unsigned>(std::min<size_t>(std::max(1u, options_.workers), jobs_.size()));
  }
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
  bool WriteTail();
  void MarkRefused() {
    refused_ = true;
    pool_.MarkRefused();
  }
  bool Fail(const Status& status) { return Fail(status.error().Within("cannot write")); }
  bool Fail(Error error) {
    summary_.outcome = Summary::Outcome::kFailed;
    summary_.error = std::move(error);
    return false;
  }

  const Plan& plan_;
  const format::Archive* old_;
  const Options& options_;
  ArchiveOutput& output_;
  Observer& observer_;
  format::ArchiveBuilder builder_;
  Cursor cursor_;
  const std::vector<Job> jobs_;
  WorkerPool pool_;
  const ChunkReader reader_;
  Summary summary_;
  ProgressCounts totals_;
  bool refused_ = false;  // nothing is written once a file is refused

  // The entry being written.
  struct EntryInProgress {
    uint64_t start = 0;
    uint64_t packed = 0;       // bytes of it written so far
    uint32_t adler = 1;        // of its bytes so far
    bool packedChunks = false; // deflated in chunks that join into one stream
    bool failed = false;       // its file was refused
  } entry_;

  // Carried entries that lie side by side in the old archive, copied in one
  // go: from `from` there (where `first`'s data begins), to `to` here.
  struct CarriedRun {
    std::optional<format::Entry> first;
    uint64_t from = 0, to = 0, length = 0;
  } carried_;
};

Summary Writer::Run() {
  pool_.Start(reader_, Workers());
  const auto keepGoing = [this] {
    const bool stop = observer_.ShouldStop();
    observer_.Progress(totals_);
    return !stop;
  };
  bool going = true;
  for (size_t j = 0; j < jobs_.size() && going; ++j) {
    Slot* slot = pool_.Next(j, keepGoing);
    if (!slot) {
      if (std::optional<Error> failure = pool_.writeFailure()) {
        Fail(failure->Within("cannot write"));
      } else {
        summary_.outcome = Summary::Outcome::kStopped;
      }
      break;
    }
    if (observer_.ShouldStop()) {
      summary_.outcome = Summary::Outcome::kStopped;
      going = false;
    } else {
      going = Take(jobs_[j], *slot);
      observer_.Progress(totals_);
    }
    pool_.Release(j, going);
  }
  pool_.Finish();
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
  if (length > 0 && (carried_.length == 0 || carried.offset != carried_.from + carried_.length)) {
    if (!CopyCarried()) return false;
    if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
    carried_.first = carried;
    carried_.from = carried.offset;
    carried_.to = cursor_.at();
  }
  const uint64_t at = cursor_.at();
  if (length > 0) {
    carried_.length += length;
    if (Status moved = cursor_.MoveTo(at + length); !moved) return Fail(moved);
  }
  if (!PutRecord(e, at, carried.packedSize, carried.size)) return false;
  ++totals_.entriesDone;
  observer_.EntryStored(entry, e);
  return true;
}

bool Writer::CopyCarried() {
  if (carried_.length == 0) return true;
  const Status copied = output_.CopyStored(*old_, *carried_.first, std::exchange(carried_.length, 0),
                                          carried_.to, [this](uint64_t) {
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
    entry_ = EntryInProgress{};
    entry_.start = putAt ? *putAt : cursor_.at();
    entry_.packedChunks = chunks > 1 && !StoredAsIs(entry, options_);
  }
  if (!part.failure.empty()) {
    if (!entry_.failed) {
      entry_.failed = true;
      MarkRefused();
      observer_.FileRefused(entry.path, part.failure);
    }
  } else if (part.copied) {
    if (!entry_.failed && !refused_) {
      // Already in its place: the bytes before it go out, and the cursor
      // goes on after it.
      if (Status moved = cursor_.MoveTo(cursor_.at() + part.length); !moved) return Fail(moved);
    }
  } else if (!entry_.failed && !refused_) {
    const std::span<const char> bytes =
        part.packed ? std::span<const char>(slot.output.data() + part.outputAt, part.outputLength)
                    : std::span<const char>(slot.input.data() + part.inputAt + part.dictionary, part.length);
    if (!putAt) {
      if (Status written = cursor_.Put(bytes); !written) return Fail(written);
    }
    entry_.packed += bytes.size();
    entry_.adler = chunk == 0 ? part.adler : format::Adler32Combine(entry_.adler, part.adler, part.length);
    if (chunks == 1) entry_.packedChunks = part.packed;
  }
  totals_.bytesDone += part.length;
  if (chunk + 1 < chunks) return true;
  ++totals_.entriesDone;
  if (entry_.failed || refused_) return true;
  return FinishEntry(e);
}

bool Writer::FinishEntry(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  const auto size = static_cast<uint32_t>(entry.size);
  uint32_t packedSize = 0;
  if (entry_.packedChunks) {
    const bool joined = ChunksOf(entry.size, options_.chunkSize) > 1;
    if (joined) {
      const auto trailer = format::ZlibTrailer(entry_.adler);
      entry_.packed += trailer.size();
      if (entry_.packed < entry.size) {
        if (Status put = cursor_.Put(trailer); !put) return Fail(put);
      }
    }
    if (entry_.packed < entry.size) {
      packedSize = static_cast<uint32_t>(entry_.packed);
    } else if (joined) {
      // The stream came out no smaller than the file: the file as it is.
      if (!WriteStoredAgain(e)) return false;
      if (entry_.failed) return true;
    }
  }
  if (!PutRecord(e, entry_.start, packedSize, size)) return false;
  observer_.EntryStored(entry, e);
  return true;
}

bool Writer::WriteStoredAgain(uint32_t e) {
  const PlanEntry& entry = plan_.entries[e];
  if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
  Result<std::unique_ptr<InputFile>> file = reader_.Open(entry.path);
  const auto refuse = [&](const std::string& why) {
    entry_.failed = true;
    MarkRefused();
    observer_.FileRefused(entry.path, why);
    return true;
  };
  if (!file) return refuse("cannot open: " + file.error().message);
  std::vector<char> piece(static_cast<size_t>(options_.chunkSize) + 1);
  for (uint64_t done = 0; done < entry.size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(options_.chunkSize, entry.size - done));
    const bool last = done + want == entry.size;
    const std::span<char> buffer(piece.data(), want + (last ? 1 : 0));
    const int64_t got = file.value()->ReadAt(done, buffer);
    if (got < 0) return refuse("cannot read");
    if (static_cast<size_t>(got) != want) return refuse("changed size while it was read");
    if (Status written = output_.WriteAt({piece.data(), want}, entry_.start + done); !written) {
      return Fail(written);
    }
    done += want;
    if (observer_.ShouldStop()) {
      summary_.outcome = Summary::Outcome::kStopped;
      return false;
    }
  }
  if (Status moved = cursor_.MoveTo(entry_.start + entry.size); !moved) return Fail(moved);
  return true;
}

bool Writer::PutRecord(uint32_t e, uint64_t offset, uint32_t packedSize, uint32_t size) {
  const PlanEntry& entry = plan_.entries[e];
  if (entry.oldRecord) {
    Result<std::array<char, 36>> raw = old_->RawRecord(*entry.oldRecord);
    if (!raw) return Fail(raw.error());
    builder_.Add(offset, packedSize, size, raw.value());
  } else {
    builder_.Add(offset, packedSize, size);
  }
  if (!builder_.ok()) return Fail(builder_.status());
  return true;
}

bool Writer::WriteTail() {
  if (!CopyCarried()) return false;
  if (Status flushed = cursor_.Flush(); !flushed) return Fail(flushed);
  Result<uint64_t> end =
      builder_.Finish(cursor_.at(), [this](uint32_t e) { return plan_.entries[e].storedName; });
  if (!end) return Fail(Status(end.error()));
  if (Status cut = output_.SetLength(end.value()); !cut) return Fail(cut);
  summary_.archiveSize = end.value();
  return true;
}

}  // namespace

Summary WriteArchive(const Plan& plan, const InputTree* tree, const format::Archive* old,
                     const Options& options, ArchiveOutput& output, Observer& observer) {
  Writer writer(plan, tree, old, options, output, observer);
  return writer.Run();
}

}  // namespace btdx::create
