#include "format/archive.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>

#include "format/file_source.h"
#include "format/inflation_check.h"
#include "format/layout.h"
#include "format/name_table_reader.h"

namespace btdx::format {
namespace {

using layout::kHeaderSize;
using layout::kRecordSize;
using layout::Little32;
using layout::Little64;

constexpr size_t kRecordsAtOnce = 2048;  // 72 KiB of records per read
// The pieces in which an entry's bytes are read and handed on.
constexpr size_t kStoredPiece = 256 * 1024;

Error NotAnArchive(const std::string& detail = {}) {
  std::string message = "not a BTDX archive of the general-files kind";
  if (!detail.empty()) message += " (" + detail + ")";
  return Error::NotAnArchive(message);
}

}  // namespace

Result<Archive> Archive::Open(const std::filesystem::path& path, InflaterKind inflater) {
  Result<std::unique_ptr<FileSource>> file = FileSource::Open(path);
  if (!file) return file.error().Within("cannot open");
  return Open(std::move(file).value(), inflater);
}

Result<Archive> Archive::Open(std::unique_ptr<ByteSource> source, InflaterKind inflater) {
  if (!source) return Error::InvalidArgument("cannot open: no bytes to read");
  const Result<uint64_t> size = source->size();
  if (!size) return Error::Io("cannot open: its size is unknown");
  Archive archive(std::move(source), size.value(), inflater);

  std::array<char, kHeaderSize> header{};
  const Result<size_t> got = archive.source_->ReadAt(0, header);
  if (!got) return Error::Io("cannot read its header");
  if (got.value() < kHeaderSize || std::string_view(header.data() + layout::kMagicAt, 4) != layout::kMagic ||
      std::string_view(header.data() + layout::kVariantAt, 4) != layout::kGeneralFiles) {
    return NotAnArchive();
  }
  archive.version_ = Little32(header.data() + layout::kVersionAt);
  const auto fileCount = static_cast<int32_t>(Little32(header.data() + layout::kEntryCountAt));
  if (fileCount < 1) return NotAnArchive("file count " + std::to_string(fileCount));
  archive.nameTableOffset_ = Little64(header.data() + layout::kNameTableOffsetAt);
  const auto nameTableOffset = static_cast<int64_t>(archive.nameTableOffset_);

  // Names first: a huge count with a short table fails here, before any
  // memory is taken for the records.
  if (Status names = archive.ReadNames(nameTableOffset, static_cast<uint32_t>(fileCount)); !names) {
    return names.error();
  }
  if (Status records = archive.ReadRecords(); !records) return records.error();
  return archive;
}

// Two passes over the table: the first counts the names and their bytes, the
// second keeps them in memory taken once at its exact size.
Status Archive::ReadNames(int64_t nameTableOffset, uint32_t count) {
  // The table runs from its offset to the end of the file; an offset outside
  // the file leaves it empty.
  const bool inside = nameTableOffset >= 0 && static_cast<uint64_t>(nameTableOffset) < fileSize_;
  const uint64_t start = inside ? static_cast<uint64_t>(nameTableOffset) : 0;
  const uint64_t length = inside ? fileSize_ - start : 0;

  uint64_t nameBytes = 0;
  NameTableReader counter(*source_, start, length);
  Result<uint32_t> counted = counter.Read(count, [&](std::string_view name) { nameBytes += name.size(); });
  if (!counted) return counted.error();
  if (counted.value() < count) {
    std::string message = "name table damaged: " + std::to_string(counted.value()) + " of " +
                          std::to_string(count) + " names read";
    // A file cut short loses its name table first: say so, rather than
    // leave it to be taken for a table written wrong.
    if (nameTableOffset >= 0 && !inside) {
      message += ": the file is shorter than its header says (it has " + std::to_string(fileSize_) +
                 " bytes; its header puts the name table at offset " +
                 std::to_string(static_cast<uint64_t>(nameTableOffset)) + ")";
    } else if (inside && counter.ranOut()) {
      message += ": the file is shorter than its header says (it ends inside the name table, after " +
                 std::to_string(counted.value()) + " of the " + std::to_string(count) + " names it counts)";
    }
    return Error::Damaged(message);
  }
  if (nameBytes > std::numeric_limits<uint32_t>::max()) {
    return Error::Damaged("name table too large: its names take more than 4 GiB");
  }
  // Records the file cannot hold would be taken from nothing; checked before
  // memory is taken for them.
  if (Status fit = RecordsFit(count); !fit) return fit;

  // A 32-bit process may not find room for what a large table declares.
  try {
    names_.reserve(static_cast<size_t>(nameBytes));
    slots_.reserve(count);
  } catch (const std::bad_alloc&) {
    return Error::NoMemory("not enough memory for " + std::to_string(count) + " names");
  } catch (const std::length_error&) {
    return Error::NoMemory("not enough memory for " + std::to_string(count) + " names");
  }
  NameTableReader reader(*source_, start, length);
  Result<uint32_t> read = reader.Read(count, [&](std::string_view name) {
    // The file may have changed between the passes: never past what was taken.
    if (slots_.size() == count || names_.size() + name.size() > names_.capacity()) return;
    slots_.push_back(Slot{0, 0, 0, static_cast<uint32_t>(names_.size()),
                          static_cast<uint32_t>(name.size())});
    names_.append(name);
  });
  if (!read) return read.error();
  if (slots_.size() < count) return Error::Damaged("name table changed while it was read");
  return Ok();
}

Status Archive::RecordsFit(uint32_t count) const {
  if (kHeaderSize + uint64_t{count} * kRecordSize <= fileSize_) return Ok();
  const uint64_t whole = fileSize_ < kHeaderSize ? 0 : (fileSize_ - kHeaderSize) / kRecordSize;
  return Error::Damaged("records cut short: the file ends inside record " + std::to_string(whole + 1) +
               " of " + std::to_string(count));
}

Status Archive::ReadRecords() {
  std::vector<char> buffer(std::min<size_t>(slots_.size(), kRecordsAtOnce) * kRecordSize);
  for (size_t first = 0; first < slots_.size(); first += kRecordsAtOnce) {
    const size_t batch = std::min<size_t>(slots_.size() - first, kRecordsAtOnce);
    const std::span<char> records(buffer.data(), batch * kRecordSize);
    if (Status read = ReadExactly(kHeaderSize + first * kRecordSize, records); !read) {
      return Error::Io("cannot read the records: " + read.error().message);
    }
    for (size_t i = 0; i < batch; ++i) {
      const char* record = records.data() + i * kRecordSize;
      Slot& slot = slots_[first + i];
      slot.offset = Little64(record + layout::kDataOffsetAt);
      slot.packedSize = Little32(record + layout::kPackedSizeAt);
      slot.size = Little32(record + layout::kSizeAt);
    }
  }
  return Ok();
}

// A position past the last slot throws from at(), whereas RawRecord answers it with an error.
Entry Archive::entry(uint32_t position) const {
  const Slot& slot = slots_.at(position);
  return Entry{position, std::string_view(names_).substr(slot.nameStart, slot.nameLength),
               slot.offset, slot.packedSize, slot.size};
}

Result<std::array<char, 36>> Archive::RawRecord(uint32_t position) const {
  static_assert(kRecordSize == 36);
  std::array<char, 36> record{};
  if (position >= slots_.size()) return Error::InvalidArgument("no record " + std::to_string(position + 1));
  if (Status read = ReadExactly(kHeaderSize + uint64_t{position} * kRecordSize, record); !read) {
    return Error::Io("cannot read record " + std::to_string(position + 1) + ": " + read.error().message);
  }
  return record;
}

// Compares with what is left after the offset, because offset plus size could wrap round for a
// huge offset. In a file of 1000 bytes, offset 990 takes 10 stored bytes but not 11; the first
// test keeps the subtraction from going below zero.
bool Archive::InBounds(const Entry& entry) const {
  return entry.offset <= fileSize_ && entry.storedSize() <= fileSize_ - entry.offset;
}

Status Archive::CheckBounds(const Entry& entry) const {
  if (InBounds(entry)) return Ok();
  return Error::Damaged("out of bounds: " + std::to_string(entry.storedSize()) + " bytes at offset " +
               std::to_string(entry.offset) + " in an archive of " + std::to_string(fileSize_) + " bytes");
}

// Both readers rely on this bounds check and do not repeat it. An error may come after the sink
// has taken some pieces, so the caller must not treat what was written as complete until Ok is
// returned.
Status Archive::Read(const Entry& entry, ByteSink& sink) const {
  if (Status bounds = CheckBounds(entry); !bounds) return bounds;
  return entry.packed() ? ReadPacked(entry, sink) : ReadStored(entry, sink);
}

// Gives the bytes as they lie in the archive, without inflating. Fewer than the buffer holds come
// back near the end: with 100 stored bytes, offset 90 and a buffer of 64 give 10, and offset 100
// gives 0.
Result<size_t> Archive::ReadStoredAt(const Entry& entry, uint64_t offset,
                                     std::span<char> buffer) const {
  if (Status bounds = CheckBounds(entry); !bounds) return bounds.error();
  if (offset >= entry.storedSize()) return size_t{0};
  const auto count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), entry.storedSize() - offset));
  if (Status read = ReadExactly(entry.offset + offset, buffer.first(count)); !read) return read.error();
  return count;
}

Status Archive::ReadExactly(uint64_t offset, std::span<char> buffer) const {
  const Result<size_t> got = source_->ReadAt(offset, buffer);
  if (!got) return Error::Io("cannot read the archive");
  if (got.value() < buffer.size()) return Error::Damaged("the archive ended early");
  return Ok();
}

Status Archive::ReadStored(const Entry& entry, ByteSink& sink) const {
  std::vector<char> piece(std::min<size_t>(entry.size, kStoredPiece));
  for (uint64_t done = 0; done < entry.size;) {
    const auto count = static_cast<size_t>(std::min<uint64_t>(entry.size - done, piece.size()));
    const std::span<char> bytes(piece.data(), count);
    if (Status read = ReadExactly(entry.offset + done, bytes); !read) return read;
    if (!sink.Write(bytes)) return Error::Refused("the bytes could not be written");
    done += count;
  }
  return Ok();
}

Status Archive::ReadPacked(const Entry& entry, ByteSink& sink) const {
  return InflateEntry(entry, inflater_, [this](uint64_t offset, std::span<char> buffer) {
    return ReadExactly(offset, buffer);
  }, sink);
}

}  // namespace btdx::format
