// A BTDX archive of the general-files kind, read as a whole: its header,
// its records and its name table at opening; each entry's bytes on demand.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/entry.h"
#include "format/inflaters.h"

namespace btdx::format {

class Archive {
 public:
  // The archive, or why not: it cannot be opened, it is not a BTDX
  // general-files archive, its name table is damaged (saying how many names
  // were read) or its records run past the end of the file. Packed entries
  // are inflated by `inflater` (the fastest built in unless a test says).
  static Result<Archive> Open(const std::filesystem::path& path,
                              InflaterKind inflater = FastestInflater());
  // The same, read from `source` (bytes in memory, or a caller's reader),
  // which the archive keeps: what a path gives, the bytes give too.
  static Result<Archive> Open(std::unique_ptr<ByteSource> source,
                              InflaterKind inflater = FastestInflater());

  uint32_t version() const { return version_; }
  uint64_t fileSize() const { return fileSize_; }
  // Where the header says the name table begins.
  uint64_t nameTableOffset() const { return nameTableOffset_; }
  InflaterKind inflater() const { return inflater_; }
  uint32_t entryCount() const { return static_cast<uint32_t>(slots_.size()); }
  // The entry at this position, counted from 0 below entryCount(). Its name
  // views memory that the archive owns.
  Entry entry(uint32_t position) const;

  // Whether the entry's stored bytes lie wholly inside the archive.
  bool InBounds(const Entry& entry) const;
  // The same, as the error that every reader of the entry reports: where
  // its bytes would lie, and the archive's size.
  Status CheckBounds(const Entry& entry) const;
  // Streams the entry's bytes, inflated when packed, into `sink` in bounded
  // pieces. An error when the entry is damaged (out of bounds; a stream that
  // is broken, does not inflate to exactly `size` bytes, or leaves bytes over
  // inside its packed size), when reading fails or when the sink refuses;
  // the sink may have taken part of the bytes by then.
  // Safe to call from several threads at once.
  Status Read(const Entry& entry, ByteSink& sink) const;
  // Fills `buffer` with the entry's stored bytes (its zlib stream when
  // packed) from `offset` on: fewer bytes only at the end of its stored
  // size. An error when the entry is out of bounds or reading fails. For
  // readers that pick their own positions; safe from several threads.
  Result<size_t> ReadStoredAt(const Entry& entry, uint64_t offset, std::span<char> buffer) const;

  // Where an entry's stored bytes lie, for copies that the system makes from
  // file to file and for reads of several entries at once. The source lives
  // as long as the archive (a moved archive keeps it).
  struct StoredRange {
    const ByteSource& source;
    uint64_t offset;
    uint64_t length;
  };
  StoredRange StoredBytes(const Entry& entry) const { return {*source_, entry.offset, entry.storedSize()}; }

  // The record of the entry at `position` as it stands in the file, all of
  // its bytes (those that btdx does not read too), read on demand.
  Result<std::array<char, 36>> RawRecord(uint32_t position) const;

 private:
  // One record in the order of the table: 24 bytes an entry.
  struct Slot {
    uint64_t offset;
    uint32_t packedSize;
    uint32_t size;
    uint32_t nameStart;   // in names_
    uint32_t nameLength;
  };
  static_assert(sizeof(Slot) == 24);

  Archive(std::unique_ptr<ByteSource> source, uint64_t fileSize, InflaterKind inflater)
      : source_(std::move(source)), fileSize_(fileSize), inflater_(inflater) {}

  Status ReadNames(int64_t nameTableOffset, uint32_t count);
  Status RecordsFit(uint32_t count) const;
  Status ReadRecords();
  Status ReadStored(const Entry& entry, ByteSink& sink) const;
  Status ReadPacked(const Entry& entry, ByteSink& sink) const;
  // Reads exactly `buffer.size()` bytes at `offset`.
  Status ReadExactly(uint64_t offset, std::span<char> buffer) const;

  std::unique_ptr<ByteSource> source_;  // never null
  uint32_t version_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t nameTableOffset_ = 0;
  InflaterKind inflater_;
  std::vector<Slot> slots_;
  std::string names_;  // every stored name, back to back
};

}  // namespace btdx::format
