#include "mount/entry_reader.h"

#include <algorithm>
#include <cstring>

namespace btdx::mount {

EntryReader::EntryReader(const format::Archive& archive, const ReadSettings& settings,
                         DamageReport report)
    : archive_(archive), settings_(settings), report_(std::move(report)),
      cache_(settings.cacheBytes) {}

format::Result<size_t> EntryReader::Read(uint32_t position, uint64_t offset, std::span<char> buffer) {
  const format::Entry entry = archive_.entry(position);
  if (offset >= entry.size) return size_t{0};
  buffer = buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), entry.size - offset)));
  format::Result<size_t> read = entry.packed() ? ReadPacked(entry, offset, buffer)
                                               : archive_.ReadStoredAt(entry, offset, buffer);
  if (!read) {
    Report(entry, read.error().message);
  } else if (read.value() < buffer.size()) {
    // A stored entry is in bounds, so only a file that shrank gets here.
    read = format::Error{"the archive ended early"};
    Report(entry, read.error().message);
  }
  return read;
}

format::Result<size_t> EntryReader::ReadPacked(const format::Entry& entry, uint64_t offset,
                                               std::span<char> buffer) {
  if (!archive_.InBounds(entry)) return format::Error{"out of bounds"};
  PackedEntry& packed = PackedFor(entry);
  size_t done = 0;
  while (done < buffer.size()) {
    const uint64_t at = offset + done;
    format::Result<PackedEntry::Located> piece = packed.PieceAt(at, cache_);
    if (!piece) return piece.error();
    const std::vector<char>& bytes = *piece->bytes;
    const auto from = static_cast<size_t>(at - piece->start);
    if (from >= bytes.size()) return format::Error{"inflates to fewer bytes than its size"};
    const size_t count = std::min(buffer.size() - done, bytes.size() - from);
    std::memcpy(buffer.data() + done, bytes.data() + from, count);
    done += count;
  }
  return done;
}

PackedEntry& EntryReader::PackedFor(const format::Entry& entry) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<PackedEntry>& packed = packed_[entry.position];
  if (!packed) packed = std::make_unique<PackedEntry>(archive_, entry, settings_.restartSpan);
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
