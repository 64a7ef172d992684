// Builds the parts of an archive of the general-files kind that describe
// its entries: the records, the name table and the header, laid out as
// format/layout.h says, around the entries' data that the caller places
// itself from dataStart() on. Records are added in order; Finish writes the
// name table after the data and then the header. The first error is kept:
// once a write failed, nothing more is written and every later call reports
// that error.
//
// Thread safety: one thread at a time; the writer it is given is called
// from that thread alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "format/archive_writer.h"

namespace btdx::format {

class ArchiveBuilder {
 public:
  // Writes all of `bytes` at `offset` of the archive.
  using WriteAt = std::function<Status(std::span<const char> bytes, uint64_t offset)>;

  // An archive of `count` entries that carries `version` in bytes 4-7 of
  // its header.
  ArchiveBuilder(uint32_t version, uint32_t count, WriteAt write);
  ArchiveBuilder(const ArchiveBuilder&) = delete;
  ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

  // Where the first entry's data goes: after the header and the records.
  uint64_t dataStart() const { return DataStart(count_); }

  // Adds the record of the next entry: its data at `offset`, `packedSize`
  // its zlib stream's length (0: stored as is), `size` its length unpacked.
  // `kept`, when given, is a record of an earlier archive whose bytes that
  // btdx does not read the entry keeps (layout::kRecordSize bytes).
  // REQUIRES: fewer than `count` records added, Finish not called.
  void Add(uint64_t offset, uint32_t packedSize, uint32_t size, std::span<const char> kept = {});

  // Writes the records not yet written, the name table at `tableAt` (just
  // after the last entry's data) with the names that `nameOf` gives in
  // record order, and the header: the archive's length, or the first error.
  // REQUIRES: `count` records added.
  Result<uint64_t> Finish(uint64_t tableAt, const std::function<std::string_view(uint32_t)>& nameOf);

  // Whether every write so far went through; status() is the first error.
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

 private:
  // Writes the records gathered so far.
  void FlushRecords();
  void Write(std::span<const char> bytes, uint64_t offset);

  uint32_t version_, count_;
  WriteAt write_;
  Status status_ = Ok();
  std::string records_;     // gathered, from record recordsFrom_ on
  uint32_t recordsFrom_ = 0;
};

}  // namespace btdx::format
