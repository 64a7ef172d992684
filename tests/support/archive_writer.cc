/*
 * Puts BTDX archives together in memory from a list of files and a layout whose fields can be
 * overridden one by one. The files are first turned into their stored bytes, from which the data
 * offsets follow; Build then makes the records, data and names in step and adds the header. It
 * returns two pieces with the gap between them left out, so that Bytes can fill it with zeros and
 * WriteTo can seek across it.
 */
#include "support/archive_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "format/layout.h"

namespace btdx::testing {
namespace {

// 16 MiB, the largest gap that Bytes fills with real zeros.
constexpr uint64_t kLargestGapInMemory = 16 << 20;

}  // namespace

std::string ArchiveWriter::Little32(uint32_t value) { return format::layout::Little32Bytes(value); }

std::string ArchiveWriter::Little64(uint64_t value) { return format::layout::Little64Bytes(value); }

// The length goes low byte first: 300 is 0x012C and becomes 2C 01. It is not compared with the
// bytes, so an entry can declare more or less than it holds.
std::string ArchiveWriter::NameEntry(uint16_t length, const std::string& bytes) {
  std::string entry;
  entry.push_back(static_cast<char>(length & 0xFF));
  entry.push_back(static_cast<char>(length >> 8));
  return entry + bytes;
}

// The length field has 16 bits, so the name must not exceed 65535 bytes.
std::string ArchiveWriter::NameEntry(const std::string& name) {
  return NameEntry(static_cast<uint16_t>(name.size()), name);
}

std::string ArchiveWriter::Record(uint32_t dataOffset, uint32_t dataSize) {
  // The words that are never consulted carry recognisable filler. The
  // packed size is 0, stored as is: the unpacker reads it only to say
  // that an entry is packed.
  return Little32(0x11111111) + Little32(0x22222222) + Little32(0x33333333) +
         Little32(0x44444444) + Little32(dataOffset) + Little32(0x55555555) +
         Little32(0) + Little32(dataSize) + Little32(0x77777777);
}

std::string ArchiveWriter::FullRecord(uint64_t dataOffset, uint32_t packedSize, uint32_t size) {
  namespace layout = format::layout;
  // Filler first, then the fields that the reader consults over it.
  std::string record = Record(0x44444444, 0x66666666);
  layout::PutLittle64(record.data() + layout::kDataOffsetAt, dataOffset);
  layout::PutLittle32(record.data() + layout::kPackedSizeAt, packedSize);
  layout::PutLittle32(record.data() + layout::kSizeAt, size);
  return record;
}

std::string ArchiveWriter::Deflate(const std::string& data) {
  // compress2 takes the capacity in this variable and replaces it with the true length, to which
  // the buffer is then cut.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string packed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  packed.resize(length);
  return packed;
}

std::vector<std::string> ArchiveWriter::StoredBytes() const {
  std::vector<std::string> stored;
  for (const StoredFile& file : files_) stored.push_back(file.packed ? Deflate(file.data) : file.data);
  return stored;
}

std::vector<uint64_t> ArchiveWriter::DataOffsets() const {
  std::vector<uint64_t> offsets;
  // With two files and no gap the first data starts at 24 + 2 * 36 = 96. Packed files advance the
  // offset by the length of their stream, not of their content.
  uint64_t at = format::layout::kRecordsAt + format::layout::kRecordSize * files_.size() +
                layout_.gapBeforeData;
  for (const std::string& stored : StoredBytes()) {
    offsets.push_back(at);
    at += stored.size();
  }
  return offsets;
}

ArchiveWriter::Pieces ArchiveWriter::Build() const {
  const std::vector<std::string> stored = StoredBytes();
  // DataOffsets deflates the files once more; the same input gives the same stream, so these
  // offsets match the bytes in `stored`.
  const std::vector<uint64_t> offsets = DataOffsets();
  std::string records, data, names;
  for (size_t i = 0; i < files_.size(); ++i) {
    const StoredFile& file = files_[i];
    const RecordClaims& claims = file.claims;
    const uint32_t packedSize = file.packed ? static_cast<uint32_t>(stored[i].size()) : 0;
    // A claim changes what the record says and nothing else: the data stays in place, and later
    // files keep their offsets.
    records += FullRecord(claims.offset.value_or(offsets[i]), claims.packedSize.value_or(packedSize),
                          claims.size.value_or(static_cast<uint32_t>(file.data.size())));
    data += stored[i];
    names += NameEntry(file.name);
  }
  if (layout_.rawNameTable) names = *layout_.rawNameTable;
  // Worked out from the real sizes, so it stays right when claims or a raw name table are in use.
  const uint64_t tableOffset = format::layout::kRecordsAt + records.size() + layout_.gapBeforeData + data.size();
  std::string header = layout_.magic + Little32(layout_.version) + layout_.variant;
  // A negative count keeps its bit pattern: -1 is stored as FF FF FF FF.
  header += Little32(static_cast<uint32_t>(
      layout_.fileCount.value_or(static_cast<int32_t>(files_.size()))));
  header += Little64(layout_.nameTableOffset ? static_cast<uint64_t>(*layout_.nameTableOffset)
                                             : tableOffset);
  return {header + records, data + names + layout_.afterNameTable};
}

std::string ArchiveWriter::Bytes() const {
  // Checked before Build, so an oversized gap costs no work.
  if (layout_.gapBeforeData > kLargestGapInMemory) {
    throw std::length_error("a gap this large is for WriteTo");
  }
  const Pieces pieces = Build();
  return pieces.head + std::string(static_cast<size_t>(layout_.gapBeforeData), '\0') + pieces.tail;
}

void ArchiveWriter::WriteTo(const std::filesystem::path& path) const {
  const Pieces pieces = Build();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(pieces.head.data(), static_cast<std::streamsize>(pieces.head.size()));
  // Moving past the end and writing there leaves the bytes between unwritten.
  out.seekp(static_cast<std::streamoff>(layout_.gapBeforeData), std::ios::cur);
  out.write(pieces.tail.data(), static_cast<std::streamsize>(pieces.tail.size()));
  // A failed stream stays failed, so this also reports a file that could not be opened.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace btdx::testing
