#include "format/same_entry_bytes.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "format/byte_sink.h"

namespace btdx::format {
namespace {

// The second entry's bytes, handed over one piece at a time from its
// reader's thread to the comparer.
class Handover {
 public:
  // The reader's side: waits until the last piece is taken; false once
  // the comparer has stopped.
  bool Give(std::span<const char> bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_ || stopped_; });
    if (stopped_) return false;
    piece_.assign(bytes.begin(), bytes.end());
    taken_ = 0;
    full_ = true;
    changed_.notify_all();
    return true;
  }
  void End() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // The comparer's side: whether `bytes` come next in the handed bytes.
  bool Compare(std::span<const char> bytes) {
    while (!bytes.empty()) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return full_ || ended_; });
      if (!full_) return false;  // the second entry ended first
      const size_t length = std::min(bytes.size(), piece_.size() - taken_);
      if (std::memcmp(bytes.data(), piece_.data() + taken_, length) != 0) return false;
      taken_ += length;
      bytes = bytes.subspan(length);
      if (taken_ == piece_.size()) {
        full_ = false;
        changed_.notify_all();
      }
    }
    return true;
  }
  // Whether the second entry ended where the first did, with nothing left.
  bool EndsHere() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return full_ || ended_; });
    return !full_;
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> piece_;
  size_t taken_ = 0;
  bool full_ = false, ended_ = false, stopped_ = false;
};

class GivingSink final : public ByteSink {
 public:
  explicit GivingSink(Handover& handover) : handover_(handover) {}
  bool Write(std::span<const char> bytes) override {
    if (handover_.Give(bytes)) return true;
    stopped_ = true;
    return false;
  }
  // Whether the comparer stopped the reading.
  bool stopped() const { return stopped_; }

 private:
  Handover& handover_;
  bool stopped_ = false;
};

class ComparingSink final : public ByteSink {
 public:
  explicit ComparingSink(Handover& handover) : handover_(handover) {}
  bool Write(std::span<const char> bytes) override {
    if (!handover_.Compare(bytes)) differs_ = true;
    return !differs_;
  }
  bool differs() const { return differs_; }

 private:
  Handover& handover_;
  bool differs_ = false;
};

}  // namespace

Result<bool> SameEntryBytes(const Archive& firstArchive, const Entry& first, const Archive& secondArchive,
                            const Entry& second, int* failedSide) {
  if (first.size != second.size) return false;
  Handover handover;
  GivingSink giving(handover);
  ComparingSink comparing(handover);
  Status secondRead = Ok();
  Status firstRead = Ok();
  bool differs = false;
  {
    std::jthread reader([&] {
      secondRead = secondArchive.Read(second, giving);
      handover.End();
    });
    firstRead = firstArchive.Read(first, comparing);
    differs = comparing.differs() || (firstRead && !handover.EndsHere());
    handover.Stop();
  }
  const auto failed = [&](int side, const Status& read) -> Result<bool> {
    if (failedSide != nullptr) *failedSide = side;
    return read.error();
  };
  if (!firstRead && !comparing.differs()) return failed(1, firstRead);
  if (!secondRead && !giving.stopped()) return failed(2, secondRead);
  return !differs;
}

}  // namespace btdx::format
