#include "create/unchanged_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "format/archive_writer.h"
#include "format/byte_sink.h"

namespace btdx::create {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr size_t kPiece = 1 << 20;  // of a file read to compare with the entry's bytes

// Takes an entry's bytes and compares them with the file's at the same
// place; refuses the rest once they differ or a stop is asked.
class SameBytesSink final : public format::ByteSink {
 public:
  SameBytesSink(InputFile& file, std::vector<char>& buffer, const std::atomic<bool>& stop,
                std::atomic<uint64_t>& bytesDone)
      : file_(file), buffer_(buffer), stop_(stop), bytesDone_(bytesDone) {}

  bool Write(std::span<const char> bytes) override {
    while (!bytes.empty()) {
      const size_t length = std::min(bytes.size(), buffer_.size());
      const Result<size_t> got = file_.ReadAt(at_, {buffer_.data(), length});
      if (!got || got.value() != length ||
          std::memcmp(buffer_.data(), bytes.data(), length) != 0) {
        return false;
      }
      at_ += length;
      bytesDone_ += length;
      bytes = bytes.subspan(length);
    }
    return !stop_;
  }
  uint64_t at() const { return at_; }

 private:
  InputFile& file_;
  std::vector<char>& buffer_;
  const std::atomic<bool>& stop_;
  std::atomic<uint64_t>& bytesDone_;
  uint64_t at_ = 0;
};

bool SameBytes(const PlanEntry& planned, const format::Entry& entry, const InputTree& tree,
               const format::Archive& old, std::vector<char>& buffer, const std::atomic<bool>& stop,
               std::atomic<uint64_t>& bytesDone) {
  Result<std::unique_ptr<InputFile>> file = tree.Open(planned.path);
  if (!file) return false;
  SameBytesSink sink(*file.value(), buffer, stop, bytesDone);
  if (!old.Read(entry, sink) || sink.at() != entry.size) return false;
  char beyond;
  const Result<size_t> more = file.value()->ReadAt(entry.size, {&beyond, 1});
  return more && more.value() == 0;  // and no more
}

}  // namespace

UnchangedCount CarryUnchanged(Plan& plan, const InputTree& tree, const format::Archive& old,
                              unsigned workers, Observer& observer) {
  // The replacements of the same size as their entries: only they can be
  // the same.
  std::vector<uint32_t> candidates;
  ProgressCounts counts;
  for (uint32_t e = 0; e < plan.entries.size(); ++e) {
    const PlanEntry planned = plan.entries[e];
    if (planned.carried || !planned.oldRecord) continue;
    if (old.entry(*planned.oldRecord).size != planned.size) continue;
    candidates.push_back(e);
    counts.bytesTotal += planned.size;
  }
  counts.entriesTotal = candidates.size();
  UnchangedCount outcome;
  if (candidates.empty()) return outcome;

  // One char per candidate and not vector<bool>, whose packed bits could not be written by several
  // threads at once.
  std::vector<char> same(candidates.size(), 0);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytesDone{0}, entriesDone{0};
  std::mutex mutex;
  std::condition_variable finished;
  // No more threads than candidates, and at least one: 8 workers for 3 files become 3, and 0
  // workers become 1.
  unsigned running = static_cast<unsigned>(std::clamp<size_t>(workers, 1, candidates.size()));
  if (running == 1) {
    // One worker is this thread, as in the writer: no thread is started,
    // and a stop asked is seen between files.
    std::vector<char> buffer(kPiece);
    for (size_t c = 0; c < candidates.size(); ++c) {
      const PlanEntry planned = plan.entries[candidates[c]];
      same[c] = SameBytes(planned, old.entry(*planned.oldRecord), tree, old, buffer, stop, bytesDone);
      counts.entriesDone = c + 1;
      counts.bytesDone = bytesDone;
      observer.Progress(counts);
      if (observer.ShouldStop()) {
        outcome.stopped = true;
        return outcome;
      }
    }
    running = 0;
  }
  if (running > 0) {
    std::vector<std::jthread> threads;
    // Counts down a copy, as workers already started may lower `running` while the others are
    // still being started.
    for (unsigned w = running; w > 0; --w) {
      threads.emplace_back([&] {
        std::vector<char> buffer(kPiece);
        // The stop is tested before an index is taken. Each index goes to one worker, so no two
        // write the same element of `same`.
        for (size_t c; !stop && (c = next++) < candidates.size();) {
          const PlanEntry planned = plan.entries[candidates[c]];
          same[c] = SameBytes(planned, old.entry(*planned.oldRecord), tree, old, buffer, stop, bytesDone);
          ++entriesDone;
        }
        std::lock_guard lock(mutex);
        --running;
        finished.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, kTick, [&] { return running == 0; });
      // The observer is called without the lock, so a slow one does not hold up workers that want
      // to sign off. The last round comes after `running` reached 0 and reports the final counts.
      lock.unlock();
      counts.entriesDone = entriesDone;
      counts.bytesDone = bytesDone;
      observer.Progress(counts);
      if (!stop && observer.ShouldStop()) stop = outcome.stopped = true;
      lock.lock();
    }
  }
  // After a stop some zeros in `same` only mean "not compared", so the plan is left as it was.
  if (outcome.stopped) return outcome;
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!same[c]) continue;
    // The plan changes only here, with the comparing over, because the workers read its entries
    // without a lock.
    plan.entries.CarryOld(candidates[c]);
    ++outcome.carried;
  }
  return outcome;
}

bool RewritesToSame(const Plan& plan, const format::Archive& old) {
  const uint32_t count = old.entryCount();
  if (plan.version != old.version() || plan.entries.size() != count) return false;
  uint64_t at = format::DataStart(count);
  uint64_t tableSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PlanEntry planned = plan.entries[i];
    const format::Entry entry = old.entry(i);
    // An entry without an old record fails here as well, since an empty optional differs from any
    // i.
    if (!planned.carried || planned.oldRecord != i || planned.storedName != entry.name) return false;
    // `at` is where the writer would put this entry; a gap, an overlap or another order in `old`
    // shows as a different offset.
    if (entry.offset != at) return false;
    at += entry.storedSize();
    // Names of 5 and 7 bytes take (2 + 5) + (2 + 7) = 16 bytes of table.
    tableSize += 2 + entry.name.size();
  }
  return old.nameTableOffset() == at && old.fileSize() == at + tableSize;
}

}  // namespace btdx::create
