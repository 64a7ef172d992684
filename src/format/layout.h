// Where each field of a BTDX archive of the general-files kind lies: the
// one description of the layout that the reader, the writer and the tests'
// archive makers share.
//
//   header (24 bytes): "BTDX", version (32 bits), "GNRL", entry count
//     (32 bits, signed), name table offset (64 bits)
//   records from byte 24, 36 bytes each: data offset (64 bits) at 16,
//     packed size (32 bits, 0 when stored as is) at 24, size (32 bits) at
//     28; bytes 0-15 and 32-35 are not read
//   name table: for each entry a 16-bit length, then that many name bytes
// Every number is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace btdx::format::layout {

inline constexpr std::string_view kMagic = "BTDX";
inline constexpr std::string_view kGeneralFiles = "GNRL";

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kMagicAt = 0;
inline constexpr size_t kVersionAt = 4;
inline constexpr size_t kVariantAt = 8;
inline constexpr size_t kEntryCountAt = 12;
inline constexpr size_t kNameTableOffsetAt = 16;

inline constexpr size_t kRecordsAt = kHeaderSize;
inline constexpr size_t kRecordSize = 36;
inline constexpr size_t kDataOffsetAt = 16;
inline constexpr size_t kPackedSizeAt = 24;
inline constexpr size_t kSizeAt = 28;

inline constexpr size_t kNameLengthSize = 2;
inline constexpr size_t kLongestName = 0xFFFF;

inline uint32_t Little32(const char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

inline uint64_t Little64(const char* at) { return Little32(at) | uint64_t{Little32(at + 4)} << 32; }

inline void PutLittle32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void PutLittle64(char* at, uint64_t value) {
  PutLittle32(at, static_cast<uint32_t>(value));
  PutLittle32(at + 4, static_cast<uint32_t>(value >> 32));
}

inline std::string Little32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  PutLittle32(bytes.data(), value);
  return bytes;
}

inline std::string Little64Bytes(uint64_t value) {
  std::string bytes(8, '\0');
  PutLittle64(bytes.data(), value);
  return bytes;
}

}  // namespace btdx::format::layout
