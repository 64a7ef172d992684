// The parts of the published executable image layout that the inspector
// keeps: little-endian fields, data directories, the two forms of the NT
// headers (every byte kept) and section headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace btdx {

inline uint16_t Little16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
inline uint32_t Little32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline uint64_t Little64(const uint8_t* bytes) {
  return Little32(bytes) | static_cast<uint64_t>(Little32(bytes + 4)) << 32;
}

struct DataDirectory {
  int32_t virtualAddress = 0;
  int32_t size = 0;
  friend bool operator==(const DataDirectory&, const DataDirectory&) = default;
};
inline constexpr int kDataDirectoryCount = 16;
using DataDirectories = std::array<DataDirectory, kDataDirectoryCount>;

inline constexpr uint32_t kNtSignature = 0x4550;  // "PE\0\0"
inline constexpr uint16_t kPe32Magic = 0x10B;
inline constexpr uint16_t kPe32PlusMagic = 0x20B;

// A copy of the NT headers in one of their two forms, byte for byte.
template <size_t kSize, size_t kDirectoriesAt>
struct NtHeadersCopy {
  static constexpr size_t kByteCount = kSize;
  std::array<uint8_t, kSize> bytes{};

  uint32_t Signature() const { return Little32(&bytes[0]); }
  uint16_t Machine() const { return Little16(&bytes[4]); }
  int16_t NumberOfSections() const { return static_cast<int16_t>(Little16(&bytes[6])); }
  uint32_t TimeDateStamp() const { return Little32(&bytes[8]); }
  uint16_t SizeOfOptionalHeader() const { return Little16(&bytes[20]); }
  uint16_t Characteristics() const { return Little16(&bytes[22]); }
  uint16_t Magic() const { return Little16(&bytes[24]); }
  DataDirectories Directories() const {
    DataDirectories directories;
    for (size_t i = 0; i < directories.size(); ++i) {
      const uint8_t* entry = &bytes[kDirectoriesAt + 8 * i];
      directories[i] = {static_cast<int32_t>(Little32(entry)),
                        static_cast<int32_t>(Little32(entry + 4))};
    }
    return directories;
  }
  friend bool operator==(const NtHeadersCopy&, const NtHeadersCopy&) = default;
};
using NtHeaders32 = NtHeadersCopy<248, 120>;
using NtHeaders64 = NtHeadersCopy<264, 136>;

inline constexpr int32_t kSectionHeaderSize = 40;

// One section header; the name is exactly 8 bytes, not a NUL-ended text.
struct SectionRecord {
  std::array<uint8_t, 8> name{};
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
  uint32_t pointerToRelocations = 0;
  uint32_t pointerToLinenumbers = 0;
  uint16_t numberOfRelocations = 0;
  uint16_t numberOfLinenumbers = 0;
  uint32_t characteristics = 0;

  static SectionRecord FromHeader(const uint8_t* header);
  friend bool operator==(const SectionRecord&, const SectionRecord&) = default;
};

inline SectionRecord SectionRecord::FromHeader(const uint8_t* header) {
  SectionRecord section;
  for (size_t i = 0; i < section.name.size(); ++i) section.name[i] = header[i];
  section.virtualSize = Little32(header + 8);
  section.virtualAddress = Little32(header + 12);
  section.sizeOfRawData = Little32(header + 16);
  section.pointerToRawData = Little32(header + 20);
  section.pointerToRelocations = Little32(header + 24);
  section.pointerToLinenumbers = Little32(header + 28);
  section.numberOfRelocations = Little16(header + 32);
  section.numberOfLinenumbers = Little16(header + 34);
  section.characteristics = Little32(header + 36);
  return section;
}

inline constexpr int32_t kExportDirectorySize = 40;
using ExportDirectoryBytes = std::array<uint8_t, kExportDirectorySize>;

// The fields of an export directory, all signed 32-bit but the versions.
struct ExportDirectory {
  int32_t characteristics;
  int32_t timeDateStamp;
  uint16_t majorVersion;
  uint16_t minorVersion;
  int32_t name;
  int32_t base;
  int32_t numberOfFunctions;
  int32_t numberOfNames;
  int32_t addressOfFunctions;
  int32_t addressOfNames;
  int32_t addressOfNameOrdinals;

  static ExportDirectory FromBytes(const ExportDirectoryBytes& bytes) {
    const auto at = [&](size_t offset) { return static_cast<int32_t>(Little32(&bytes[offset])); };
    return {at(0),  at(4),  Little16(&bytes[8]), Little16(&bytes[10]), at(12), at(16),
            at(20), at(24), at(28),              at(32),               at(36)};
  }
};

}  // namespace btdx
