/*
 * Decodes a whole archive held in a string, in two passes: the first walks the records and the
 * name table side by side, the second cuts out each entry's stored bytes and inflates the packed
 * ones. Each range is checked against the file's size before it is read, and the first fault ends
 * the reading with a message and no archive. The overload for a path only loads the file and hands
 * its bytes on.
 */
#include "support/independent_reader.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace btdx::testing {
namespace {

// The file's layout, as this reader knows it: a 24-byte header ("BTDX",
// version, "GNRL", a signed entry count, the name table's 64-bit offset),
// 36-byte records from byte 24 (offset at 16, packed size at 24, size at
// 28), then a name table of 16-bit lengths each followed by that many bytes.
// Every number is little-endian.
constexpr uint64_t kHeader = 24;
constexpr uint64_t kRecord = 36;

// The caller checks first that `width` bytes stand at `at`, since the indexing here does not.
uint64_t LittleEndian(const std::string& bytes, uint64_t at, int width) {
  uint64_t value = 0;
  // Goes from the highest byte down: for the bytes 05 01, value is 1 and then 1 * 256 + 5 = 261.
  // The cast to unsigned char keeps a byte from 0x80 up from being sign-extended over the rest.
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(at) + i]);
  }
  return value;
}

std::string At(uint64_t offset) { return "at byte " + std::to_string(offset); }

ReadBack Failure(std::string why) { return {std::nullopt, std::move(why)}; }

// The zlib stream's contents, exactly `size` bytes, or why not.
std::optional<std::string> Inflate(const std::string& stream, uint32_t size, std::string& why) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    why = "zlib cannot start inflating";
    return std::nullopt;
  }
  std::string out(static_cast<size_t>(uint64_t{size} + 1), '\0');  // one byte more shows a stream that gives too much
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH asks for the whole stream in one call, so Z_STREAM_END means that the stream's end
  // was reached and its checksum held.
  const int status = inflate(&z, Z_FINISH);
  const uint64_t produced = z.total_out;
  const uInt left = z.avail_in;
  const std::string message = z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    // Tested before the status, since zlib reports Z_BUF_ERROR both when input runs out and when
    // room does. With a size of 10 the buffer holds 11: a stream of 20 bytes stops with 11
    // produced and is called too long, not cut off.
    if (produced > size) {
      why = "its stream inflates to more than its size of " + std::to_string(size) + " bytes";
    } else if (status == Z_BUF_ERROR || status == Z_OK) {
      why = "its stream ends early, after " + std::to_string(produced) + " of " + std::to_string(size) +
            " bytes";
    } else {
      why = "its stream is broken (zlib: " + (message.empty() ? std::to_string(status) : message) + ")";
    }
    return std::nullopt;
  }
  // Here the stream is complete, but it may still give fewer bytes than its size, or the one more
  // that the buffer has room for.
  if (produced != size) {
    why = "its stream inflates to " + std::to_string(produced) + " bytes, not its size of " +
          std::to_string(size);
    return std::nullopt;
  }
  // Bytes after the stream's end count as a fault too: the packed size must cover the stream
  // exactly.
  if (left != 0) {
    why = "its stream ends " + std::to_string(left) + " bytes before its packed size";
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

ReadBack ReadIndependently(const std::string& file) {
  const uint64_t fileSize = file.size();
  if (fileSize < kHeader) {
    return Failure("the file is " + std::to_string(fileSize) + " bytes long, shorter than a header");
  }
  if (file.compare(0, 4, "BTDX") != 0) return Failure("the file does not start with BTDX");
  if (file.compare(8, 4, "GNRL") != 0) return Failure("bytes 8-11 are not GNRL");
  ReadBackArchive archive;
  archive.version = static_cast<uint32_t>(LittleEndian(file, 4, 4));
  archive.fileSize = fileSize;
  const auto count = static_cast<int32_t>(static_cast<uint32_t>(LittleEndian(file, 12, 4)));
  if (count < 1) return Failure("the entry count is " + std::to_string(count));
  // Counted in 64 bits, where a count of at most 2^31 - 1 cannot overflow; two entries give 24 + 2
  // * 36 = 96.
  const uint64_t recordsEnd = kHeader + kRecord * static_cast<uint64_t>(count);
  if (recordsEnd > fileSize) {
    return Failure(std::to_string(count) + " records end at byte " + std::to_string(recordsEnd) +
                   ", past the end of the file (" + std::to_string(fileSize) + " bytes)");
  }
  archive.nameTableOffset = LittleEndian(file, 16, 8);
  // An offset equal to the file's size passes here, but as there is at least one entry, the first
  // name's length is then reported as cut off.
  if (archive.nameTableOffset < recordsEnd || archive.nameTableOffset > fileSize) {
    return Failure("the name table's offset " + std::to_string(archive.nameTableOffset) +
                   " lies outside the bytes after the records (" + std::to_string(recordsEnd) + " to " +
                   std::to_string(fileSize) + ")");
  }
  uint64_t at = archive.nameTableOffset;
  // Names stand in the order of the records, and where one starts is known only from the lengths
  // before it, so `at` is carried from entry to entry.
  for (int32_t i = 0; i < count; ++i) {
    ReadBackEntry entry;
    const uint64_t record = kHeader + kRecord * static_cast<uint64_t>(i);
    entry.record = file.substr(static_cast<size_t>(record), kRecord);
    entry.offset = LittleEndian(file, record + 16, 8);
    entry.packedSize = static_cast<uint32_t>(LittleEndian(file, record + 24, 4));
    entry.size = static_cast<uint32_t>(LittleEndian(file, record + 28, 4));
    if (at + 2 > fileSize) return Failure("name " + std::to_string(i) + "'s length is cut off " + At(at));
    const uint64_t length = LittleEndian(file, at, 2);
    at += 2;
    if (at + length > fileSize) {
      return Failure("name " + std::to_string(i) + " of " + std::to_string(length) + " bytes " + At(at) +
                     " runs past the end of the file");
    }
    entry.name = file.substr(static_cast<size_t>(at), static_cast<size_t>(length));
    at += length;
    archive.entries.push_back(std::move(entry));
  }
  archive.nameTableEnd = at;
  // Starts only when all names are read, so a fault in the name table is reported before one in an
  // entry's bytes.
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    ReadBackEntry& entry = archive.entries[i];
    const std::string which = "entry " + std::to_string(i) + " (" + entry.name + ")";
    // The offset comes from the file and may be near 2^64, where offset plus size would wrap to a
    // small number; so the size is compared with what is left after the offset. The first test
    // keeps that subtraction from going below zero.
    if (entry.offset > fileSize || entry.storedSize() > fileSize - entry.offset) {
      return Failure(which + ": its " + std::to_string(entry.storedSize()) + " bytes " + At(entry.offset) +
                     " run past the end of the file (" + std::to_string(fileSize) + " bytes)");
    }
    entry.stored = file.substr(static_cast<size_t>(entry.offset), static_cast<size_t>(entry.storedSize()));
    if (entry.packedSize == 0) {
      entry.bytes = entry.stored;
      continue;
    }
    std::string why;
    std::optional<std::string> inflated = Inflate(entry.stored, entry.size, why);
    if (!inflated) return Failure(which + ": " + why);
    entry.bytes = std::move(*inflated);
  }
  return {std::move(archive), {}};
}

ReadBack ReadIndependently(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure("cannot open " + path.string());
  // The parentheses around the first argument keep this from being read as the declaration of a
  // function.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Failure("cannot read " + path.string());
  return ReadIndependently(bytes);
}

}  // namespace btdx::testing
