// A second reader of archives of the general-files kind, written apart from
// src/format (whose reader the tests check against it): it decodes the
// header, the records and the name table from the file's bytes, checks that
// every entry's bytes lie inside the file, and inflates packed entries with
// zlib directly. It returns every entry as it stands, or the first fault it
// met, said precisely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace btdx::testing {

struct ReadBackEntry {
  std::string name;         // the stored name's bytes
  uint64_t offset = 0;      // of its stored bytes in the file
  uint32_t packedSize = 0;  // 0: stored as it is
  uint32_t size = 0;
  std::string record;       // the 36 record bytes as they stand
  std::string stored;       // its bytes in the file (the zlib stream when packed)
  std::string bytes;        // its contents (inflated when packed)

  uint64_t storedSize() const { return packedSize != 0 ? packedSize : size; }
};

struct ReadBackArchive {
  uint32_t version = 0;          // header bytes 4-7
  uint64_t nameTableOffset = 0;
  uint64_t nameTableEnd = 0;     // just after the last name
  uint64_t fileSize = 0;
  std::vector<ReadBackEntry> entries;
};

struct ReadBack {
  std::optional<ReadBackArchive> archive;
  std::string error;  // why not, when there is no archive
};

ReadBack ReadIndependently(const std::string& fileBytes);
ReadBack ReadIndependently(const std::filesystem::path& path);

}  // namespace btdx::testing
