/*
 * Lays out an archive's header, record fields and length-prefixed names as bytes in memory;
 * nothing is written to a file here.
 */
#include "format/archive_writer.h"

namespace btdx::format {

std::string HeaderBytes(uint32_t version, uint32_t count, uint64_t nameTableOffset) {
  // Full length from the start, so each field can be set at its own offset.
  std::string header(layout::kHeaderSize, '\0');
  header.replace(layout::kMagicAt, 4, layout::kMagic);
  layout::PutLittle32(header.data() + layout::kVersionAt, version);
  header.replace(layout::kVariantAt, 4, layout::kGeneralFiles);
  layout::PutLittle32(header.data() + layout::kEntryCountAt, count);
  layout::PutLittle64(header.data() + layout::kNameTableOffsetAt, nameTableOffset);
  return header;
}

void PutRecordFields(std::span<char> record, uint64_t offset, uint32_t packedSize, uint32_t size) {
  layout::PutLittle64(record.data() + layout::kDataOffsetAt, offset);
  layout::PutLittle32(record.data() + layout::kPackedSizeAt, packedSize);
  layout::PutLittle32(record.data() + layout::kSizeAt, size);
}

void AppendName(std::string& table, std::string_view name) {
  const auto length = static_cast<uint32_t>(name.size());
  // Low byte first: a length of 300 (0x012C) goes out as 2C 01. Only 16 bits are kept, hence the
  // limit on names.
  table += static_cast<char>(length & 0xFF);
  table += static_cast<char>((length >> 8) & 0xFF);
  table += name;
}

}  // namespace btdx::format
