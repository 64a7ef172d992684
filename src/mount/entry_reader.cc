#include "mount/entry_reader.h"

#include <algorithm>
#include <memory>

namespace btdx::mount {

EntryReader::EntryReader(const format::Archive& archive, const Options& settings,
                         DamageReport report)
    : archive_(archive), settings_(settings), report_(std::move(report)),
      cache_(settings.cacheBytes), prefetcher_(cache_) {}

Result<size_t> EntryReader::Read(uint32_t position, uint64_t offset, size_t size, const Send& send) {
  const format::Entry entry = archive_.entry(position);
  if (offset >= entry.size) {
    send({});
    return size_t{0};
  }
  size = static_cast<size_t>(std::min<uint64_t>(size, entry.size - offset));
  Result<size_t> read = entry.packed() ? ReadPacked(entry, offset, size, send)
                                               : ReadStored(entry, offset, size, send);
  if (!read) Report(entry, read.error().message);
  return read;
}

Result<size_t> EntryReader::ReadStored(const format::Entry& entry, uint64_t offset, size_t size,
                                               const Send& send) {
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size);
  Result<size_t> read = archive_.ReadStoredAt(entry, offset, {buffer.get(), size});
  if (!read) return read;
  // A stored entry is in bounds, so only a file that shrank gets here.
  if (read.value() < size) return Error::Damaged("the archive ended early");
  const std::span<const char> part(buffer.get(), size);
  send({&part, 1});
  return size;
}

Result<size_t> EntryReader::ReadPacked(const format::Entry& entry, uint64_t offset, size_t size,
                                               const Send& send) {
  if (Status bounds = archive_.CheckBounds(entry); !bounds) return bounds.error();
  Packed& packed = PackedFor(entry);
  const bool inOrder = FollowsLastRead(packed, offset, offset + size);
  const uint64_t until = inOrder ? PackedEntry::kWholePiece : offset + size;
  // The pieces stay held until they are sent, whatever the cache drops meanwhile.
  std::vector<Piece> held;
  std::vector<std::span<const char>> parts;
  uint32_t firstPiece = 0;
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    Result<PackedEntry::Located> piece = packed.entry.PieceAt(at, until, cache_);
    if (!piece) return piece.error();
    const PieceBytes& bytes = *piece->bytes;
    const auto from = static_cast<size_t>(at - piece->start);
    if (from >= bytes.size()) return Error::Damaged("inflates to fewer bytes than its size");
    const size_t count = std::min(size - done, bytes.size() - from);
    parts.emplace_back(bytes.data() + from, count);
    if (held.empty()) firstPiece = piece->number;
    held.push_back(std::move(piece->bytes));
    done += count;
  }
  if (inOrder) ReadAhead(packed, offset + size);
  send(parts);
  if (inOrder) DropBehind(entry, firstPiece);
  packed.entry.DeflateStates();
  // A read may have held more than the cache's size (pieces the cache
  // could not let go of while the read needed them).
  parts.clear();
  held.clear();
  cache_.Trim();
  return done;
}

// A read that starts near where the last one ended goes on reading in
// order. Reads from several threads arrive a little out of order, hence
// "near"; the first read of an entry counts from its start.
bool EntryReader::FollowsLastRead(Packed& packed, uint64_t offset, uint64_t end) const {
  const uint64_t last = packed.readEnd.exchange(end, std::memory_order_relaxed);
  const uint64_t near = settings_.restartSpan;
  return offset + near >= last && offset <= last + near;
}

// The pieces after the read are asked for, each once while the reader
// goes on in order; after a jump back they are asked for again.
void EntryReader::ReadAhead(Packed& packed, uint64_t end) {
  const uint64_t span = settings_.restartSpan;
  const uint64_t ahead = std::min(settings_.readAhead, settings_.cacheBytes / 4);
  if (ahead == 0) return;
  const uint64_t until = std::min(end + ahead, packed.entry.size());
  uint64_t at = packed.askedUntil.load(std::memory_order_relaxed);
  if (at < end || at > until + span) at = end;
  for (; at < until; at += span) prefetcher_.Ask(packed.entry, at);
  packed.askedUntil.store(at, std::memory_order_relaxed);
}

// A reader in order has no more use for the pieces it has passed, which
// the kernel keeps as the file's pages anyway: their memory goes to the
// pieces ahead of it, instead of fresh pages that fault one by one. One
// piece behind is kept, for reads that arrive a little late.
void EntryReader::DropBehind(const format::Entry& entry, uint32_t piece) {
  if (piece >= 2) cache_.Drop(entry.position, piece - 2);
}

EntryReader::Packed& EntryReader::PackedFor(const format::Entry& entry) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<Packed>& packed = packed_[entry.position];
  if (!packed) packed = std::make_unique<Packed>(archive_, entry, settings_.restartSpan, settings_.inflater);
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
