#include "mount/entry_reader.h"

#include <algorithm>
#include <memory>

namespace btdx::mount {

EntryReader::EntryReader(const format::Archive& archive, const ReadSettings& settings,
                         DamageReport report)
    : archive_(archive), settings_(settings), report_(std::move(report)),
      cache_(settings.cacheBytes), prefetcher_(cache_) {}

format::Result<size_t> EntryReader::Read(uint32_t position, uint64_t offset, size_t size, const Send& send) {
  const format::Entry entry = archive_.entry(position);
  if (offset >= entry.size) {
    send({});
    return size_t{0};
  }
  size = static_cast<size_t>(std::min<uint64_t>(size, entry.size - offset));
  format::Result<size_t> read = entry.packed() ? ReadPacked(entry, offset, size, send)
                                               : ReadStored(entry, offset, size, send);
  if (!read) Report(entry, read.error().message);
  return read;
}

format::Result<size_t> EntryReader::ReadStored(const format::Entry& entry, uint64_t offset, size_t size,
                                               const Send& send) {
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size);
  format::Result<size_t> read = archive_.ReadStoredAt(entry, offset, {buffer.get(), size});
  if (!read) return read;
  // A stored entry is in bounds, so only a file that shrank gets here.
  if (read.value() < size) return format::Error{"the archive ended early"};
  const std::span<const char> part(buffer.get(), size);
  send({&part, 1});
  return size;
}

format::Result<size_t> EntryReader::ReadPacked(const format::Entry& entry, uint64_t offset, size_t size,
                                               const Send& send) {
  if (!archive_.InBounds(entry)) return format::Error{"out of bounds"};
  Packed& packed = PackedFor(entry);
  // The pieces stay held until they are sent, whatever the cache drops meanwhile.
  std::vector<Piece> held;
  std::vector<std::span<const char>> parts;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    format::Result<PackedEntry::Located> piece = packed.entry.PieceAt(at, cache_);
    if (!piece) return piece.error();
    const std::vector<char>& bytes = *piece->bytes;
    const auto from = static_cast<size_t>(at - piece->start);
    if (from >= bytes.size()) return format::Error{"inflates to fewer bytes than its size"};
    const size_t count = std::min(size - done, bytes.size() - from);
    parts.emplace_back(bytes.data() + from, count);
    held.push_back(std::move(piece->bytes));
    done += count;
  }
  ReadAhead(packed, offset, offset + size);
  send(parts);
  return done;
}

// A read that starts near where the last one ended continues a reading in
// order: the pieces after it are asked for. Reads from several threads may
// arrive a little out of order, hence "near".
void EntryReader::ReadAhead(Packed& packed, uint64_t offset, uint64_t end) {
  const uint64_t last = packed.readEnd.exchange(end, std::memory_order_relaxed);
  const uint64_t near = settings_.restartSpan;
  if (settings_.readAhead == 0 || offset + near < last || offset > last + near) return;
  const uint64_t size = packed.entry.size();
  for (uint64_t at = end; at < size && at < end + settings_.readAhead + near; at += near) {
    prefetcher_.Ask(packed.entry, at);
  }
}

EntryReader::Packed& EntryReader::PackedFor(const format::Entry& entry) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<Packed>& packed = packed_[entry.position];
  if (!packed) packed = std::make_unique<Packed>(archive_, entry, settings_.restartSpan);
  return *packed;
}

void EntryReader::Report(const format::Entry& entry, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (!reported_.insert(entry.position).second) return;
  }
  if (report_) report_(entry, reason);
}

}  // namespace btdx::mount
