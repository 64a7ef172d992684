// An archive output held in memory, for the create engine's tests: the
// bytes written where the engine put them, and the faults of a real disk
// on demand: a disk that fills up at a given size, and a write refused
// once a given number of writes went through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "create/archive_output.h"
#include "format/archive.h"

namespace btdx::testing {

class FakeArchiveOutput final : public create::ArchiveOutput {
 public:
  // Writes that would make the archive larger than `bytes` fail as a full
  // disk does.
  void FillsUpAt(uint64_t bytes) { room_ = bytes; }
  // The write after the first `writes` fails, as a system that refuses it.
  void RefusesAfter(uint64_t writes) { refuseAfter_ = writes; }

  Status WriteAt(std::span<const char> bytes, uint64_t offset) override {
    std::lock_guard lock(mutex_);
    return PutLocked(bytes, offset);
  }

  Status CopyStored(const format::Archive& archive, const format::Entry& first, uint64_t count,
                    uint64_t offset, const PieceDone& pieceDone) override {
    // Read as a stored entry that spans the range, piece by piece.
    constexpr uint64_t kPiece = 1 << 20;
    std::vector<char> buffer;
    for (uint64_t done = 0; done < count;) {
      format::Entry piece = first;
      piece.offset = first.offset + done;
      piece.packedSize = 0;
      piece.size = static_cast<uint32_t>(std::min(kPiece, count - done));
      buffer.resize(piece.size);
      Result<size_t> read = archive.ReadStoredAt(piece, 0, buffer);
      if (!read) return read.error();
      if (read.value() != piece.size) return Error::Damaged("the archive ended early");
      {
        std::lock_guard lock(mutex_);
        if (Status put = PutLocked(buffer, offset + done); !put) return put;
      }
      done += piece.size;
      if (pieceDone && !pieceDone(piece.size)) return Error::Stopped("stopped");
    }
    return Ok();
  }

  Status SetLength(uint64_t length) override {
    std::lock_guard lock(mutex_);
    if (room_ && length > *room_) return Error::NoSpace("No space left on device");
    bytes_.resize(static_cast<size_t>(length));
    return Ok();
  }

  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  uint64_t writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  Status PutLocked(std::span<const char> bytes, uint64_t offset) {
    if (refuseAfter_ && writes_ >= *refuseAfter_) return Error::Io("Input/output error");
    if (room_ && offset + bytes.size() > *room_) return Error::NoSpace("No space left on device");
    ++writes_;
    const auto end = static_cast<size_t>(offset + bytes.size());
    if (bytes_.size() < end) bytes_.resize(end);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return Ok();
  }

  mutable std::mutex mutex_;
  std::string bytes_;
  uint64_t writes_ = 0;
  std::optional<uint64_t> room_, refuseAfter_;
};

}  // namespace btdx::testing
