#include "support/archive_writer.h"

#include <fstream>

namespace btdx::testing {

std::string ArchiveWriter::Little32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string ArchiveWriter::Little64(uint64_t value) {
  return Little32(static_cast<uint32_t>(value)) + Little32(static_cast<uint32_t>(value >> 32));
}

std::string ArchiveWriter::NameEntry(uint16_t length, const std::string& bytes) {
  std::string entry;
  entry.push_back(static_cast<char>(length & 0xFF));
  entry.push_back(static_cast<char>(length >> 8));
  return entry + bytes;
}

std::string ArchiveWriter::NameEntry(const std::string& name) {
  return NameEntry(static_cast<uint16_t>(name.size()), name);
}

std::string ArchiveWriter::Record(uint32_t dataOffset, uint32_t dataSize) {
  // The words that are never consulted carry recognisable filler.
  return Little32(0x11111111) + Little32(0x22222222) + Little32(0x33333333) +
         Little32(0x44444444) + Little32(dataOffset) + Little32(0x55555555) +
         Little32(0x66666666) + Little32(dataSize) + Little32(0x77777777);
}

std::vector<uint32_t> ArchiveWriter::DataOffsets() const {
  std::vector<uint32_t> offsets;
  uint32_t at = static_cast<uint32_t>(24 + 36 * files_.size());
  for (const StoredFile& file : files_) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(file.data.size());
  }
  return offsets;
}

std::string ArchiveWriter::Bytes() const {
  const std::vector<uint32_t> offsets = DataOffsets();
  std::string records, data, names;
  for (size_t i = 0; i < files_.size(); ++i) {
    records += Record(offsets[i], static_cast<uint32_t>(files_[i].data.size()));
    data += files_[i].data;
    names += NameEntry(files_[i].name);
  }
  if (layout_.rawNameTable) names = *layout_.rawNameTable;
  const int64_t tableOffset = static_cast<int64_t>(24 + records.size() + data.size());
  std::string header = layout_.magic + Little32(layout_.version) + layout_.variant;
  header += Little32(static_cast<uint32_t>(
      layout_.fileCount.value_or(static_cast<int32_t>(files_.size()))));
  header += Little64(static_cast<uint64_t>(layout_.nameTableOffset.value_or(tableOffset)));
  return header + records + data + names + layout_.afterNameTable;
}

void ArchiveWriter::WriteTo(const std::filesystem::path& path) const {
  const std::string bytes = Bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace btdx::testing
