// Small executable images made up for the tests, written as files in the
// published layout: DOS header, NT headers of either form, section table,
// sections at file-aligned offsets; and the contents of an export section.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace btdx::testing {

inline void PutLittle(std::string& bytes, size_t at, uint64_t value, size_t size) {
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
inline void Put16(std::string& bytes, size_t at, uint64_t value) { PutLittle(bytes, at, value, 2); }
inline void Put32(std::string& bytes, size_t at, uint64_t value) { PutLittle(bytes, at, value, 4); }
inline void Put64(std::string& bytes, size_t at, uint64_t value) { PutLittle(bytes, at, value, 8); }

inline uint32_t Align(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct TestSection {
  std::string name;
  uint32_t virtualAddress = 0;
  std::string data;
  uint32_t virtualSize = 0;  // 0: the size of the data
  uint32_t VirtualSize() const {
    return virtualSize != 0 ? virtualSize : static_cast<uint32_t>(data.size());
  }
};

struct TestImage {
  static constexpr uint32_t kFileAlignment = 0x200;
  static constexpr uint32_t kSectionAlignment = 0x1000;

  bool pe32Plus = true;
  std::string dosMagic = "MZ";
  int32_t ntHeadersOffset = 0x80;
  uint32_t signature = 0x4550;
  std::optional<uint16_t> magic;             // default: by the form
  std::optional<uint16_t> numberOfSections;  // default: the sections' count
  std::vector<TestSection> sections;
  std::array<std::pair<uint32_t, uint32_t>, 16> directories{};  // {VirtualAddress, Size}
  uint32_t sizeOfHeaders = 0x400;

  uint32_t NtHeadersSize() const { return pe32Plus ? 264 : 248; }

  uint32_t SizeOfImage() const {
    uint32_t end = Align(sizeOfHeaders, kSectionAlignment);
    for (const TestSection& s : sections) {
      end = std::max(end, Align(s.virtualAddress + s.VirtualSize(), kSectionAlignment));
    }
    return end;
  }

  // The header bytes, sizeOfHeaders long; the NT headers and section table
  // are written only where they fit.
  std::string Headers() const {
    std::string bytes(sizeOfHeaders, '\0');
    bytes.replace(0, dosMagic.size(), dosMagic);
    Put32(bytes, 60, static_cast<uint32_t>(ntHeadersOffset));
    const uint32_t tableSize = static_cast<uint32_t>(40 * sections.size());
    if (ntHeadersOffset < 64 || ntHeadersOffset + NtHeadersSize() + tableSize > sizeOfHeaders) {
      return bytes;
    }
    const auto nt = static_cast<size_t>(ntHeadersOffset);
    const size_t optional = nt + 24;
    Put32(bytes, nt, signature);
    Put16(bytes, nt + 4, pe32Plus ? 0x8664 : 0x14C);
    Put16(bytes, nt + 6, numberOfSections.value_or(static_cast<uint16_t>(sections.size())));
    Put16(bytes, nt + 20, NtHeadersSize() - 24);
    Put16(bytes, nt + 22, 0x2022);
    Put16(bytes, optional, magic.value_or(pe32Plus ? 0x20B : 0x10B));
    Put32(bytes, optional + 32, kSectionAlignment);
    Put32(bytes, optional + 36, kFileAlignment);
    Put32(bytes, optional + 56, SizeOfImage());
    Put32(bytes, optional + 60, sizeOfHeaders);
    const size_t directoriesAt = nt + (pe32Plus ? 136 : 120);
    Put32(bytes, directoriesAt - 4, 16);  // NumberOfRvaAndSizes
    for (size_t i = 0; i < directories.size(); ++i) {
      Put32(bytes, directoriesAt + 8 * i, directories[i].first);
      Put32(bytes, directoriesAt + 8 * i + 4, directories[i].second);
    }
    size_t at = nt + NtHeadersSize();
    uint32_t raw = sizeOfHeaders;
    for (const TestSection& s : sections) {
      bytes.replace(at, std::min<size_t>(8, s.name.size()), s.name.substr(0, 8));
      Put32(bytes, at + 8, s.VirtualSize());
      Put32(bytes, at + 12, s.virtualAddress);
      Put32(bytes, at + 16, Align(static_cast<uint32_t>(s.data.size()), kFileAlignment));
      Put32(bytes, at + 20, raw);
      Put32(bytes, at + 36, 0x40000040);
      raw += Align(static_cast<uint32_t>(s.data.size()), kFileAlignment);
      at += 40;
    }
    return bytes;
  }

  // Where section `i`'s data lies in the file.
  uint32_t RawOffset(size_t i) const {
    uint32_t raw = sizeOfHeaders;
    for (size_t k = 0; k < i; ++k) {
      raw += Align(static_cast<uint32_t>(sections[k].data.size()), kFileAlignment);
    }
    return raw;
  }

  std::string FileBytes() const {
    std::string bytes = Headers();
    for (size_t i = 0; i < sections.size(); ++i) {
      std::string data = sections[i].data;
      data.resize(Align(static_cast<uint32_t>(data.size()), kFileAlignment), '\0');
      bytes.resize(RawOffset(i), '\0');
      bytes += data;
    }
    return bytes;
  }
};

// One export address slot: an RVA, or the RVA of a forwarder text that the
// export data holds.
struct TestExport {
  uint32_t rva = 0;
  std::string forwarder;
};

// One name-pointer entry with its ordinal-table entry; no name writes a
// name pointer of 0.
struct TestName {
  std::optional<std::string> name;
  uint16_t ordinalEntry = 0;
};

struct TestExports {
  std::string moduleName;
  int32_t base = 1;
  std::vector<TestExport> functions;
  std::vector<TestName> names;
};

// The export data for a section at `sectionRva`: the directory, the three
// tables, then the texts. Its whole size is the directory entry's size.
inline std::string ExportData(uint32_t sectionRva, const TestExports& exports) {
  const auto functions = static_cast<uint32_t>(exports.functions.size());
  const auto names = static_cast<uint32_t>(exports.names.size());
  const uint32_t addressTable = 40;
  const uint32_t nameTable = addressTable + 4 * functions;
  const uint32_t ordinalTable = nameTable + 4 * names;
  std::string data(ordinalTable + 2 * names, '\0');
  const auto appendText = [&](const std::string& text) {
    const auto at = static_cast<uint32_t>(data.size());
    data += text;
    data += '\0';
    return sectionRva + at;
  };
  Put32(data, 12, exports.moduleName.empty() ? 0 : appendText(exports.moduleName));
  Put32(data, 16, static_cast<uint32_t>(exports.base));
  Put32(data, 20, functions);
  Put32(data, 24, names);
  Put32(data, 28, sectionRva + addressTable);
  Put32(data, 32, sectionRva + nameTable);
  Put32(data, 36, sectionRva + ordinalTable);
  for (uint32_t i = 0; i < functions; ++i) {
    const TestExport& f = exports.functions[i];
    Put32(data, addressTable + 4 * i, f.forwarder.empty() ? f.rva : appendText(f.forwarder));
  }
  for (uint32_t i = 0; i < names; ++i) {
    const TestName& n = exports.names[i];
    Put32(data, nameTable + 4 * i, n.name ? appendText(*n.name) : 0);
    Put16(data, ordinalTable + 2 * i, n.ordinalEntry);
  }
  return data;
}

}  // namespace btdx::testing
