// Writes BTDX archives of the general-files kind for the tests, with every
// field open to change so that damaged archives are easy to make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace btdx::testing {

struct StoredFile {
  std::string name;  // stored name bytes, levels separated by "\"
  std::string data;
};

struct ArchiveLayout {
  std::string magic = "BTDX";
  uint32_t version = 1;  // bytes 4 to 7, never read
  std::string variant = "GNRL";
  std::optional<int32_t> fileCount;        // default: the number of files
  std::optional<int64_t> nameTableOffset;  // default: where the table is put
  // Replaces the whole name table when set.
  std::optional<std::string> rawNameTable;
  // Bytes after the last name entry.
  std::string afterNameTable;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::vector<StoredFile> files, ArchiveLayout layout = {})
      : files_(std::move(files)), layout_(std::move(layout)) {}
  ArchiveWriter(std::initializer_list<StoredFile> files, ArchiveLayout layout = {})
      : files_(files), layout_(std::move(layout)) {}

  // The archive: header, records, file data, then the name table.
  std::string Bytes() const;
  // Where each file's data starts in Bytes().
  std::vector<uint32_t> DataOffsets() const;
  void WriteTo(const std::filesystem::path& path) const;

  // One name-table entry: the 16-bit length, then the name.
  static std::string NameEntry(const std::string& name);
  static std::string NameEntry(uint16_t length, const std::string& bytes);
  // A 36-byte record with the given data offset and size.
  static std::string Record(uint32_t dataOffset, uint32_t dataSize);
  static std::string Little32(uint32_t value);
  static std::string Little64(uint64_t value);

 private:
  std::vector<StoredFile> files_;
  ArchiveLayout layout_;
};

}  // namespace btdx::testing
