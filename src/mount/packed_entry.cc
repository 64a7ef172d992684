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

// The state is deflated into room kept by the thread, then copied out at
// its size: one allocation that stays, and none of other sizes freed
// beside it, which would leave the states' memory full of holes.
std::string Deflated(std::string_view bytes) {
  thread_local std::string room;
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  if (room.size() < length) room.resize(length);
  if (compress2(reinterpret_cast<Bytef*>(room.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  return std::string(room.data(), length);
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
    : archive_(archive), entry_(entry), kind_(kind), span_(std::max(span, kLeastSpan)) {
  points_.emplace_back();
}

PackedEntry::~PackedEntry() {
  if (charged_ != nullptr) charged_->Charge(-static_cast<int64_t>(charge_));
}

size_t PackedEntry::restartPoints() const {
  std::lock_guard lock(mutex_);
  return points_.size();
}

uint64_t PackedEntry::span() const {
  std::lock_guard lock(mutex_);
  return span_;
}

size_t PackedEntry::PointBefore(uint64_t offset) const {
  // Finds the first point beyond `offset` and steps back one. With points at 0, 1000 and 2000,
  // offset 999 gives point 0 and offset 1000 gives point 1.
  const auto after = std::upper_bound(points_.begin(), points_.end(), offset,
                                      [](uint64_t at, const RestartPoint& p) { return at < p.output; });
  return static_cast<size_t>(after - points_.begin()) - 1;
}

uint64_t PackedEntry::PieceEnd(size_t point) const {
  return point + 1 < points_.size() ? points_[point + 1].output : entry_.size;
}

// What a restart point takes: its record and its state's memory.
uint64_t PackedEntry::Cost(const RestartPoint& point) { return sizeof(RestartPoint) + point.state.capacity(); }

void PackedEntry::Recharge(PieceCache& cache) {
  uint64_t charge = 0;
  for (const RestartPoint& point : points_) charge += Cost(point);
  Adjust(cache, static_cast<int64_t>(charge) - static_cast<int64_t>(charge_));
}

void PackedEntry::Adjust(PieceCache& cache, int64_t change) {
  charged_ = &cache;
  charge_ = static_cast<uint64_t>(static_cast<int64_t>(charge_) + change);
  if (change != 0) cache.Charge(change);
}

// Pieces are numbered by their restart point, so thinning numbers them
// anew: a piece that started at a restart point kept is the start of the
// longer piece there. Only done while no piece of the entry is being
// inflated (those hold a restart point's number).
void PackedEntry::Thin(PieceCache& cache) {
  while (cache.restartBytes() > cache.restartShare() && points_.size() > 2) {
    std::vector<RestartPoint> kept;
    kept.reserve((points_.size() + 1) / 2);
    for (size_t point = 0; point < points_.size(); point += 2) kept.push_back(std::move(points_[point]));
    points_ = std::move(kept);
    std::vector<size_t> bare;
    for (const size_t point : bare_) {
      if (point % 2 == 0) bare.push_back(point / 2);
    }
    bare_ = std::move(bare);
    span_ *= 2;
    ++thinnings_;
    Recharge(cache);
    cache.Halve(entry_.position);
  }
}

void PackedEntry::DeflateStates() {
  std::unique_lock lock(mutex_);
  while (!bare_.empty()) {
    size_t point = bare_.back();
    bare_.pop_back();
    const std::string state = points_[point].state;
    const uint64_t output = points_[point].output;
    const uint64_t thinnings = thinnings_;
    lock.unlock();
    std::string deflated = Deflated(state);
    lock.lock();
    // Without memory to deflate it, the state stays as it is.
    if (deflated.empty()) continue;
    if (thinnings != thinnings_) {
      // Thinned meanwhile: the point has another number, or is gone.
      point = PointBefore(output);
      if (points_[point].output != output || points_[point].stateSize != 0) continue;
    }
    const auto before = static_cast<int64_t>(Cost(points_[point]));
    points_[point].state = std::move(deflated);
    points_[point].stateSize = state.size();
    if (charged_ != nullptr) Adjust(*charged_, static_cast<int64_t>(Cost(points_[point])) - before);
  }
}

Result<PackedEntry::Located> PackedEntry::PieceAt(uint64_t offset, uint64_t until, PieceCache& cache) {
  return Locate(offset, until, cache, true);
}

bool PackedEntry::Prefetch(uint64_t offset, PieceCache& cache) {
  return Locate(offset, kWholePiece, cache, false).ok();
}

PackedEntry::Inflating::Inflating(PackedEntry& entry, size_t point, std::unique_lock<std::mutex>& lock)
    : entry_(entry), point_(point), lock_(lock) {
  entry_.inflating_.insert(point_);
  lock_.unlock();
}

PackedEntry::Inflating::~Inflating() {
  if (!lock_.owns_lock()) lock_.lock();
  entry_.inflating_.erase(point_);
  entry_.inflated_.notify_all();
}

// The entry's lock is let go while a piece inflates, so that the pieces
// already inflated stay readable meanwhile.
Result<PackedEntry::Located> PackedEntry::Locate(uint64_t offset, uint64_t until, PieceCache& cache, bool wait) {
  std::unique_lock lock(mutex_);
  const uint64_t longest = std::max(cache.longestPiece(), kLeastSpan);
  // Past the last restart point found, each round finds the next one.
  for (;;) {
    const size_t point = PointBefore(offset);
    const auto number = static_cast<uint32_t>(point);
    const bool known = point + 1 < points_.size() || complete_;
    if (known && PieceEnd(point) - points_[point].output > longest) {
      // The start of the piece may be held (its first part, or a whole
      // piece from before the restart points were thinned).
      const uint64_t end = std::min(PieceEnd(point), std::max(until == kWholePiece ? 0 : until, offset + 1));
      if (Piece held = cache.Find(entry_.position, number); held && points_[point].output + held->size() >= end) {
        return Located{points_[point].output, number, std::move(held)};
      }
      // Reading ahead would only pass over what the reader passes over again.
      if (!wait) return Located{points_[point].output, number, nullptr};
      return PartAt(point, offset, until, cache, lock);
    }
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
    const uint64_t span = span_;
    // A piece whose end is still to be found is kept whole only when it
    // is short enough; else only the part that holds `offset`.
    const bool whole = known || span <= longest;
    const uint64_t keepFrom = whole ? from.output : from.output + (offset - from.output) / longest * longest;
    const uint64_t keepUntil = known ? needed : whole ? UINT64_MAX : keepFrom + longest;
    Result<Inflation> inflated = Error::Io("not inflated");
    {
      // However the inflation ends, by an exception too (memory that ran
      // out), the piece is no longer being inflated and the readers that
      // wait for it are told: else they, and every later read of it,
      // would wait for it for ever.
      const Inflating inflating(*this, point, lock);
      inflated = Inflate(from, span, known, keepFrom, keepUntil, whole ? span + span / 4 : longest, cache);
    }
    if (inflated) Settle(point, inflated.value(), whole, cache);
    if (inflating_.empty()) Thin(cache);
    if (!inflated) return inflated.error();
    const Inflation& made = inflated.value();
    if (made.start <= offset && made.start + made.bytes->size() > offset) {
      return Located{made.start, number, std::move(inflated->bytes)};
    }
  }
}

// Parts are made by any number of readers side by side: none is cached.
Result<PackedEntry::Located> PackedEntry::PartAt(size_t point, uint64_t offset, uint64_t until, PieceCache& cache,
                                                 std::unique_lock<std::mutex>& lock) {
  const uint64_t longest = std::max(cache.longestPiece(), kLeastSpan);
  const RestartPoint from = points_[point];
  const uint64_t end = PieceEnd(point);
  const uint64_t span = span_;
  const uint64_t thinnings = thinnings_;
  const uint64_t keepFrom = from.output + (offset - from.output) / longest * longest;
  const uint64_t keepUntil = std::min({end, keepFrom + longest, std::max(until, offset + 1)});
  lock.unlock();
  Result<Inflation> inflated = Inflate(from, span, true, keepFrom, keepUntil, longest, cache);
  if (!inflated) return inflated.error();
  const auto number = static_cast<uint32_t>(point);
  // The first part is the piece's start, which the cache may hold.
  if (keepFrom == from.output) {
    lock.lock();
    const Piece held = cache.Find(entry_.position, number);
    if (thinnings == thinnings_ && (!held || held->size() < inflated->bytes->size())) {
      cache.Keep(entry_.position, number, inflated->bytes);
    }
    lock.unlock();
  }
  return Located{keepFrom, number, std::move(inflated->bytes)};
}

// Only the last restart point's piece has an end not known, and only one
// thread inflates it: the restart point it found comes next. The piece is
// kept only then, so that a piece in the cache always has a known end.
void PackedEntry::Settle(size_t point, Inflation& inflated, bool keep, PieceCache& cache) {
  if (inflated.next) {
    bare_.push_back(points_.size());
    points_.push_back(std::move(*inflated.next));
    Adjust(cache, static_cast<int64_t>(Cost(points_.back())));
  }
  if (inflated.complete) complete_ = true;
  if (!keep) return;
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

Result<PackedEntry::Inflation> PackedEntry::Inflate(const RestartPoint& from, uint64_t span, bool known,
                                                    uint64_t keepFrom, uint64_t keepUntil, uint64_t roomSize,
                                                    PieceCache& cache) const {
  Result<std::unique_ptr<format::Inflater>> inflater = InflaterAt(from);
  if (!inflater) return inflater.error();
  format::Inflater& stream = *inflater.value();

  // Output beyond the entry's size, by one byte, shows a stream that outgrows it.
  const uint64_t room = entry_.size + 1;
  const uint64_t keepEnd = std::min(keepUntil, room);
  // Every room of the entry has the same size (a piece's, with room to go
  // on to the next place for a restart point; a part's) even when a read
  // needs only the start of the piece: the memory of one freed then suits
  // the next, where rooms of every size would leave the memory full of
  // holes that count as the process's but not in the cache.
  const uint64_t wanted = keepUntil != UINT64_MAX ? keepEnd - std::min(keepFrom, keepEnd) : 0;
  const uint64_t reserve = std::max(wanted, std::min(roomSize, room - keepFrom));
  PieceMemory::Room bytes = cache.Take(static_cast<size_t>(reserve));
  std::vector<char> input(static_cast<size_t>(std::min<uint64_t>(kInputPiece, entry_.packedSize)));
  // Where the bytes passed over go.
  std::vector<char> passed;
  std::span<const char> pending;
  uint64_t inputAt = from.input;
  format::InflationCheck check(entry_, from.output, from.input);
  for (;;) {
    const uint64_t at = check.output();
    if (known && at >= keepUntil) return Inflation{Piece(std::move(bytes)), keepFrom, std::nullopt, false};
    if (pending.empty()) {
      Result<size_t> got = archive_.ReadStoredAt(entry_, inputAt, input);
      if (!got) return got.error();
      if (got.value() == 0) return format::InflationCheck::CutShort();
      pending = std::span<const char>(input.data(), got.value());
      inputAt += got.value();
    }
    std::span<char> into;
    if (at >= keepFrom && at < keepEnd) {
      const size_t before = bytes->size();
      // A piece whose end is not known may go on past its room, to the
      // next place for a restart point: it grows by steps, each counted.
      if (bytes->capacity() == before) cache.Grow(bytes, static_cast<size_t>(std::max(span / 4, kLeastSpan)));
      const auto step = static_cast<size_t>(std::min<uint64_t>({keepEnd - at, kOutputStep, bytes->capacity() - before}));
      bytes->resize(before + step);
      into = {bytes->data() + before, step};
    } else {
      if (passed.empty()) passed.resize(kOutputStep);
      const uint64_t limit = at < keepFrom ? keepFrom : room;
      into = {passed.data(), static_cast<size_t>(std::min<uint64_t>(limit - at, kOutputStep))};
      if (into.empty()) into = {passed.data(), 1};
    }
    const format::Inflater::Step done = stream.Inflate(pending, into);
    if (into.data() != passed.data()) bytes->resize(bytes->size() - into.size() + done.produced);
    pending = pending.subspan(done.consumed);
    if (Status taken = check.Take(done); !taken) return taken.error();
    if (done.ended) {
      if (Status ended = check.Ended(); !ended) return ended.error();
      return Inflation{Piece(std::move(bytes)), keepFrom, std::nullopt, true};
    }
    if (known || check.output() - from.output <= span) continue;
    if (std::string state = stream.Save(); !state.empty()) {
      // Its state is deflated later (DeflateStates), not on the way of a reader waiting for this piece.
      RestartPoint next{check.output(), check.input(), std::move(state), 0};
      return Inflation{Piece(std::move(bytes)), keepFrom, std::move(next), false};
    }
  }
}

}  // namespace btdx::mount
