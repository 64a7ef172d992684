#include "mount/packed_entry.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace btdx::mount {
namespace {

using format::Error;
using format::Result;

constexpr size_t kInputPiece = 64 * 1024;
constexpr size_t kOutputStep = 256 * 1024;

// One inflation in progress, ended with its object.
class Inflater {
 public:
  // From the start of a zlib stream (header and checksum checked by zlib),
  // or raw deflate data from a restart point.
  explicit Inflater(bool fromStart) {
    ready_ = (fromStart ? inflateInit(&z_) : inflateInit2(&z_, -MAX_WBITS)) == Z_OK;
  }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ready_ = false;
};

std::string Deflated(std::span<const char> bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  out.resize(length);
  out.shrink_to_fit();
  return out;
}

Result<std::vector<char>> Inflated(const std::string& deflated) {
  std::vector<char> out(PackedEntry::kWindow);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(deflated.data()),
                 static_cast<uLong>(deflated.size())) != Z_OK) {
    return Error{"out of memory while inflating"};
  }
  out.resize(length);
  return out;
}

// The window before a restart point: still in the piece before it, or deflated.
Result<std::vector<char>> WindowOf(const Piece& before, const std::string& deflated) {
  if (before) return std::vector<char>(before->end() - PackedEntry::kWindow, before->end());
  return Inflated(deflated);
}

std::string Broken(const z_stream& z, int code) {
  switch (code) {
    case Z_NEED_DICT: return "stream broken: the stream asks for a preset dictionary";
    case Z_MEM_ERROR: return "out of memory while inflating";
    default: return std::string("stream broken: ") + (z.msg != nullptr ? z.msg : "not zlib data");
  }
}

uint32_t BigEndian32(const std::array<char, 4>& bytes) {
  uint32_t value = 0;
  for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
  return value;
}

}  // namespace

PackedEntry::PackedEntry(const format::Archive& archive, const format::Entry& entry, uint64_t span)
    : archive_(archive), entry_(entry), span_(std::max(span, kWindow)) {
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

void PackedEntry::DeflateWindows() {
  std::unique_lock lock(mutex_);
  while (!bare_.empty()) {
    const size_t point = bare_.back();
    bare_.pop_back();
    const Piece before = points_[point].before;
    lock.unlock();
    std::string window = Deflated({before->data() + before->size() - kWindow, kWindow});
    lock.lock();
    // Without memory to deflate it, the window stays where it is.
    if (window.empty()) continue;
    points_[point].window = std::move(window);
    points_[point].before = nullptr;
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
      return Located{points_[point].output, std::move(held)};
    }
    if (inflating_.contains(point)) {
      if (!wait) return Located{points_[point].output, nullptr};
      inflated_.wait(lock);
      continue;
    }
    const RestartPoint from = points_[point];
    inflating_.insert(point);
    lock.unlock();
    Result<Inflation> inflated = Inflate(point, from, known, known ? needed - from.output : 0, cache.memory());
    lock.lock();
    inflating_.erase(point);
    if (inflated) Settle(point, inflated.value(), cache);
    inflated_.notify_all();
    if (!inflated) return inflated.error();
    if (from.output + inflated->bytes->size() > offset) return Located{from.output, std::move(inflated->bytes)};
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

Result<PackedEntry::Inflation> PackedEntry::Inflate(size_t point, const RestartPoint& from, bool known,
                                                    uint64_t length, PieceMemory& memory) const {
  Inflater inflater(point == 0);
  if (!inflater.ready()) return Error{"out of memory while inflating"};
  z_stream& z = inflater.z();
  if (point > 0) {
    if (from.bits > 0) {
      std::array<char, 1> before{};
      Result<size_t> got = archive_.ReadStoredAt(entry_, from.input - 1, before);
      if (!got || got.value() != 1) return Error{"cannot read the archive"};
      inflatePrime(&z, from.bits, static_cast<unsigned char>(before[0]) >> (8 - from.bits));
    }
    Result<std::vector<char>> window = WindowOf(from.before, from.window);
    if (!window) return window.error();
    inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window->data()),
                         static_cast<uInt>(window->size()));
  }

  // Output beyond the entry's size, by one byte, shows a stream that outgrows it.
  const uint64_t room = entry_.size - from.output + 1;
  PieceMemory::Room bytes =
      memory.Take(static_cast<size_t>(known ? length : std::min<uint64_t>(room, span_ + kOutputStep)));
  std::vector<char> input(static_cast<size_t>(std::min<uint64_t>(kInputPiece, entry_.packedSize)));
  uint64_t inputAt = from.input;
  uint32_t check = from.check;
  for (;;) {
    if (known && bytes->size() == length) return Inflation{Piece(std::move(bytes)), std::nullopt, false};
    if (z.avail_in == 0) {
      Result<size_t> got = archive_.ReadStoredAt(entry_, inputAt, input);
      if (!got) return got.error();
      if (got.value() == 0) return Error{"stream cut short: its packed size ends before the stream does"};
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(got.value());
      inputAt += got.value();
    }
    const uint64_t limit = known ? length : room;
    const size_t before = bytes->size();
    const auto step = static_cast<size_t>(std::min<uint64_t>(limit - before, kOutputStep));
    bytes->resize(before + step);
    z.next_out = reinterpret_cast<Bytef*>(bytes->data() + before);
    z.avail_out = static_cast<uInt>(step);
    const int code = inflate(&z, Z_BLOCK);
    bytes->resize(before + step - z.avail_out);
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return Error{Broken(z, code)};
    const size_t produced = bytes->size() - before;
    check = static_cast<uint32_t>(adler32(check, reinterpret_cast<const Bytef*>(bytes->data() + before),
                                          static_cast<uInt>(produced)));
    if (from.output + bytes->size() > entry_.size) {
      return Error{"inflates to more than its size of " + std::to_string(entry_.size) + " bytes"};
    }
    if (code == Z_BUF_ERROR && produced == 0 && z.avail_in > 0) {
      return Error{"stream broken: inflating makes no progress"};
    }
    if (known) {
      if (code == Z_STREAM_END && bytes->size() < length) {
        return Error{"inflates to " + std::to_string(from.output + bytes->size()) +
                     " bytes, not its size of " + std::to_string(entry_.size)};
      }
      continue;
    }
    const uint64_t streamAt = inputAt - z.avail_in;
    if (code == Z_STREAM_END) {
      // The end of the entry: check what the first inflation from the
      // start would have checked.
      if (from.output + bytes->size() != entry_.size) {
        return Error{"inflates to " + std::to_string(from.output + bytes->size()) +
                     " bytes, not its size of " + std::to_string(entry_.size)};
      }
      uint64_t checked = streamAt;
      if (point > 0) {
        // A raw inflation stops before the zlib trailer: its Adler-32 is checked here.
        std::array<char, 4> trailer{};
        Result<size_t> got = archive_.ReadStoredAt(entry_, streamAt, trailer);
        if (!got) return got.error();
        if (got.value() < trailer.size()) return Error{"stream cut short: its checksum is missing"};
        if (BigEndian32(trailer) != check) return Error{"stream broken: incorrect data check"};
        checked += trailer.size();
      }
      if (const uint64_t left = entry_.packedSize - checked; left > 0) {
        return Error{std::to_string(left) + " bytes left over after the end of the stream"};
      }
      return Inflation{Piece(std::move(bytes)), std::nullopt, true};
    }
    const bool atBoundary = (z.data_type & 128) != 0 && (z.data_type & 64) == 0;
    if (atBoundary && bytes->size() > span_) {
      // Its window is deflated later (DeflateWindows), not on the way of a reader waiting for this piece.
      const uint64_t output = from.output + bytes->size();
      Piece piece(std::move(bytes));
      RestartPoint next{output, streamAt, static_cast<uint8_t>(z.data_type & 7), check, {}, piece};
      return Inflation{std::move(piece), std::move(next), false};
    }
  }
}

}  // namespace btdx::mount
