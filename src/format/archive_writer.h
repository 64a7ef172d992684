// The bytes that an archive of the general-files kind is made of, laid out
// as format/layout.h describes them: the header, one record, the name table.
// The writer of archives (src/create) puts them where they belong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/layout.h"

namespace btdx::format {

// The version that new archives carry in bytes 4-7 of their header.
inline constexpr uint32_t kNewArchiveVersion = 1;

// Where the data of an archive of `count` entries begins: after the header
// and the records.
inline uint64_t DataStart(uint32_t count) {
  return layout::kRecordsAt + uint64_t{count} * layout::kRecordSize;
}

// The 24 header bytes.
std::string HeaderBytes(uint32_t version, uint32_t count, uint64_t nameTableOffset);

// Sets the fields that btdx reads in a record of layout::kRecordSize bytes
// (the data's offset, the packed size, 0 when stored as is, and the size),
// leaving the others as they are.
void PutRecordFields(std::span<char> record, uint64_t offset, uint32_t packedSize, uint32_t size);

// Appends one name to a name table: its 16-bit length, then its bytes. The
// name must be 1 to layout::kLongestName bytes long.
void AppendName(std::string& table, std::string_view name);

}  // namespace btdx::format
