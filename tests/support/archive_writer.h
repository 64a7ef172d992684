// Writes BTDX archives of the general-files kind for the tests, with every
// field open to change so that damaged archives are easy to make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace btdx::testing {

// Fields of a record that say something else than the file it describes,
// for damaged archives.
struct RecordClaims {
  std::optional<uint64_t> offset;
  std::optional<uint32_t> packedSize;
  std::optional<uint32_t> size;
};

struct StoredFile {
  StoredFile(std::string storedName, std::string bytes, bool deflate = false,
             RecordClaims recordClaims = {})
      : name(std::move(storedName)), data(std::move(bytes)), packed(deflate),
        claims(recordClaims) {}

  std::string name;  // stored name bytes, levels separated by "\"
  std::string data;  // the file's bytes
  bool packed = false;  // kept in the archive as a zlib stream of `data`
  RecordClaims claims;
};

struct ArchiveLayout {
  std::string magic = "BTDX";
  uint32_t version = 1;  // bytes 4 to 7, never read by the unpacker
  std::string variant = "GNRL";
  std::optional<int32_t> fileCount;        // default: the number of files
  std::optional<int64_t> nameTableOffset;  // default: where the table is put
  // Replaces the whole name table when set.
  std::optional<std::string> rawNameTable;
  // Bytes after the last name entry.
  std::string afterNameTable;
  // Zero bytes between the records and the first file's data, which puts the
  // data at offsets past 4 GiB when it is large. WriteTo leaves it a hole in
  // the file (a sparse file where the file system has them).
  uint64_t gapBeforeData = 0;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::vector<StoredFile> files, ArchiveLayout layout = {})
      : files_(std::move(files)), layout_(std::move(layout)) {}
  ArchiveWriter(std::initializer_list<StoredFile> files, ArchiveLayout layout = {})
      : files_(files), layout_(std::move(layout)) {}

  // The archive: header, records, the gap, file data, then the name table.
  // Only for gaps of a few MiB: larger ones go to disk with WriteTo.
  std::string Bytes() const;
  // Where each file's data starts.
  std::vector<uint64_t> DataOffsets() const;
  void WriteTo(const std::filesystem::path& path) const;

  // One name-table entry: the 16-bit length, then the name.
  static std::string NameEntry(const std::string& name);
  static std::string NameEntry(uint16_t length, const std::string& bytes);
  // A 36-byte record as the unpacker reads it: the 32-bit data offset and
  // size, a packed size of 0, every other word recognisable filler
  // (including the high half of the offset, which the unpacker never reads).
  static std::string Record(uint32_t dataOffset, uint32_t dataSize);
  // A 36-byte record with every field of the whole format: 64-bit offset,
  // packed size (0: stored) and size; filler in the words never consulted.
  static std::string FullRecord(uint64_t dataOffset, uint32_t packedSize, uint32_t size);
  // `data` as a zlib stream (RFC 1950) at zlib's default level.
  static std::string Deflate(const std::string& data);
  static std::string Little32(uint32_t value);
  static std::string Little64(uint64_t value);

 private:
  struct Pieces {
    std::string head;  // header and records
    std::string tail;  // file data, name table and what follows it
  };
  Pieces Build() const;
  // The bytes each file takes in the archive.
  std::vector<std::string> StoredBytes() const;

  std::vector<StoredFile> files_;
  ArchiveLayout layout_;
};

}  // namespace btdx::testing
