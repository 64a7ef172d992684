#include "mount/packed_entry.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "format/inflation_check.h"

namespace btdx::mount {
namespace {


constexpr size_t kInputPiece = 256 * 1024;
constexpr size_t kOutputStep = 256 * 1024;

std::string Deflated(std::string_view bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  out.resize(length);
  out.shrink_to_fit();
  return out;
}

Result<std::string> Inflated(const std::string& deflated, size_t size) {
  std::string out(size, '\0');
  auto length = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(deflated.data()),
                 static_cast<uLong>(deflated.size())) != Z_OK ||
      length != size) {
    return Error::NoMemory("out of memory while inflating");
  }
  return out;
}

}  // namespace

PackedEntry::PackedEntry(const format::Archive& archive, const format::Entry& entry, uint64_t span,
                         format::InflaterKind kind)
    : archive_(archive), entry_(entry), span_(std::max(span, kLeastSpan)), kind_(kind) {
  points_.emplace_back();
}

size_t PackedEntry::restartPoints() const {
  std::lock_guard lock(mutex_);
  return points_.size();
}

size_t PackedEntry::PointBefore(uint64_t offset) const {
  const auto after = std::upper_bound(points_.begin(), points_.end(), offset,
                                      [](uint64_t at, const RestartPoint& p) { return at < p.output; });
  return static_cast<size_t>(after - points_.begin()) - 1;
}

uint64_t PackedEntry::PieceEnd(size_t point) const {
  return point + 1 < points_.size() ? points_[point + 1].output : entry_.size;
}

void PackedEntry::DeflateStates() {
  std::unique_lock lock(mutex_);
  while (!bare_.empty()) {
    const size_t point = bare_.back();
    bare_.pop_back();
    const std::string state = points_[point].state;
    lock.unlock();
    std::string deflated = Deflated(state);
    lock.lock();
    // Without memory to deflate it, the state stays as it is.
    if (deflated.empty()) continue;
    points_[point].state = std::move(deflated);
    points_[point].stateSize = state.size();
  }
}

Result<PackedEntry::Located> PackedEntry::PieceAt(uint64_t offset, uint64_t until, PieceCache& cache) {
  return Locate(offset, until, cache, true);
}

bool PackedEntry::Prefetch(uint64_t offset, PieceCache& cache) {
  return Locate(offset, kWholePiece, cache, false).ok();
}

// The entry's lock is let go while a piece inflates, so that the pieces
// already inflated stay readable meanwhile.
Result<PackedEntry::Located> PackedEntry::Locate(uint64_t offset, uint64_t until, PieceCache& cache, bool wait) {
  std::unique_lock lock(mutex_);
  // Past the last restart point found, each round finds the next one.
  for (;;) {
    const size_t point = PointBefore(offset);
    const auto number = static_cast<uint32_t>(point);
    const bool known = point + 1 < points_.size() || complete_;
    // Where the bytes asked for end in this piece; at least the one at `offset`.
    const uint64_t needed = known ? std::min(PieceEnd(point), std::max(until, offset + 1)) : 0;
    if (Piece held = cache.Find(entry_.position, number); held && known && points_[point].output + held->size() >= needed) {
      return Located{points_[point].output, number, std::move(held)};
    }
    if (inflating_.contains(point)) {
      if (!wait) return Located{points_[point].output, number, nullptr};
      inflated_.wait(lock);
      continue;
    }
    const RestartPoint from = points_[point];
    inflating_.insert(point);
    lock.unlock();
    Result<Inflation> inflated = Inflate(from, known, known ? needed - from.output : 0, cache.memory());
    lock.lock();
    inflating_.erase(point);
    if (inflated) Settle(point, inflated.value(), cache);
    inflated_.notify_all();
    if (!inflated) return inflated.error();
    if (from.output + inflated->bytes->size() > offset) return Located{from.output, number, std::move(inflated->bytes)};
  }
}

// Only the last restart point's piece has an end not known, and only one
// thread inflates it: the restart point it found comes next. The piece is
// kept only then, so that a piece in the cache always has a known end.
void PackedEntry::Settle(size_t point, Inflation& inflated, PieceCache& cache) {
  if (inflated.next) {
    bare_.push_back(points_.size());
    points_.push_back(std::move(*inflated.next));
  }
  if (inflated.complete) complete_ = true;
  // A longer piece held already (another reader's) stays.
  const auto number = static_cast<uint32_t>(point);
  const Piece held = cache.Find(entry_.position, number);
  if (!held || held->size() < inflated.bytes->size()) cache.Keep(entry_.position, number, inflated.bytes);
}

Result<std::unique_ptr<format::Inflater>> PackedEntry::InflaterAt(const RestartPoint& from) const {
  std::unique_ptr<format::Inflater> inflater;
  if (from.state.empty()) {
    inflater = format::NewInflater(kind_, format::SavePoints::kWanted);
  } else if (from.stateSize == 0) {
    inflater = format::ResumeInflater(kind_, from.state);
  } else {
    Result<std::string> state = Inflated(from.state, from.stateSize);
    if (!state) return state.error();
    inflater = format::ResumeInflater(kind_, state.value());
  }
  if (!inflater) return Error::NoMemory("out of memory while inflating");
  return inflater;
}

Result<PackedEntry::Inflation> PackedEntry::Inflate(const RestartPoint& from, bool known, uint64_t length,
                                                    PieceMemory& memory) const {
  Result<std::unique_ptr<format::Inflater>> inflater = InflaterAt(from);
  if (!inflater) return inflater.error();
  format::Inflater& stream = *inflater.value();

  // Output beyond the entry's size, by one byte, shows a stream that outgrows it.
  const uint64_t room = entry_.size - from.output + 1;
  const uint64_t limit = known ? length : room;
  PieceMemory::Room bytes =
      memory.Take(static_cast<size_t>(known ? length : std::min<uint64_t>(room, span_ + kOutputStep)));
  std::vector<char> input(static_cast<size_t>(std::min<uint64_t>(kInputPiece, entry_.packedSize)));
  std::span<const char> pending;
  uint64_t inputAt = from.input;
  format::InflationCheck check(entry_, from.output, from.input);
  for (;;) {
    if (known && bytes->size() == length) return Inflation{Piece(std::move(bytes)), std::nullopt, false};
    if (pending.empty()) {
      Result<size_t> got = archive_.ReadStoredAt(entry_, inputAt, input);
      if (!got) return got.error();
      if (got.value() == 0) return format::InflationCheck::CutShort();
      pending = std::span<const char>(input.data(), got.value());
      inputAt += got.value();
    }
    const size_t before = bytes->size();
    const auto step = static_cast<size_t>(std::min<uint64_t>(limit - before, kOutputStep));
    bytes->resize(before + step);
    const format::Inflater::Step done = stream.Inflate(pending, {bytes->data() + before, step});
    bytes->resize(before + done.produced);
    pending = pending.subspan(done.consumed);
    if (Status taken = check.Take(done); !taken) return taken.error();
    if (done.ended) {
      if (Status ended = check.Ended(); !ended) return ended.error();
      return Inflation{Piece(std::move(bytes)), std::nullopt, true};
    }
    if (known || bytes->size() <= span_) continue;
    if (std::string state = stream.Save(); !state.empty()) {
      // Its state is deflated later (DeflateStates), not on the way of a reader waiting for this piece.
      RestartPoint next{check.output(), check.input(), std::move(state), 0};
      return Inflation{Piece(std::move(bytes)), std::move(next), false};
    }
  }
}

}  // namespace btdx::mount
