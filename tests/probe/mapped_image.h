// Images laid out in the test process's own memory section by section, below
// 4 GiB, as a loader lays them out: the header pages read-only, so that the
// memory region at the image base covers the headers only.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "pe_test_image.h"
#include "support/mapped_pages.h"

namespace btdx::testing {

struct MappedImage {
  MappedPages pages;
  uint64_t Base() const { return pages.Address(); }
};

// `headers` at the base, each {virtual address, bytes} at its place, and
// `trailingBytes` more writable bytes after the image.
inline MappedImage LayOutImage(const std::string& headers, uint32_t sizeOfImage,
                               const std::vector<std::pair<uint32_t, std::string>>& sections,
                               size_t trailingBytes = 0) {
  MappedImage image{MappedPages(sizeOfImage + trailingBytes)};
  std::memcpy(image.pages.Data(), headers.data(), std::min<size_t>(headers.size(), sizeOfImage));
  for (const auto& [address, bytes] : sections) {
    if (address + bytes.size() > image.pages.Size()) throw std::runtime_error("section outside");
    std::memcpy(image.pages.Data() + address, bytes.data(), bytes.size());
  }
  const size_t headerPages = Align(static_cast<uint32_t>(headers.size()),
                                   static_cast<uint32_t>(PageSize()));
  image.pages.MakeReadOnly(0, headerPages);
  return image;
}

inline MappedImage MapTestImage(const TestImage& image, size_t trailingBytes = 0) {
  std::vector<std::pair<uint32_t, std::string>> sections;
  for (const TestSection& s : image.sections) sections.emplace_back(s.virtualAddress, s.data);
  return LayOutImage(image.Headers(), image.SizeOfImage(), sections, trailingBytes);
}

inline uint32_t FileField32(const std::string& file, size_t at) {
  if (at + 4 > file.size()) throw std::runtime_error("file too short");
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
  return value;
}

// A PE file laid out by its own headers.
inline MappedImage MapPeFile(const std::string& file) {
  const uint32_t nt = FileField32(file, 60);
  const uint32_t sectionCount = FileField32(file, nt + 4) >> 16;
  const uint32_t optionalSize = FileField32(file, nt + 20) & 0xFFFF;
  const uint32_t sizeOfImage = FileField32(file, nt + 24 + 56);
  const uint32_t sizeOfHeaders = FileField32(file, nt + 24 + 60);
  std::vector<std::pair<uint32_t, std::string>> sections;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const size_t header = nt + 24 + optionalSize + 40 * i;
    const uint32_t virtualSize = FileField32(file, header + 8);
    const uint32_t address = FileField32(file, header + 12);
    const uint32_t rawSize = FileField32(file, header + 16);
    const uint32_t raw = FileField32(file, header + 20);
    const uint32_t size = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
    sections.emplace_back(address, file.substr(raw, size));
  }
  return LayOutImage(file.substr(0, sizeOfHeaders), sizeOfImage, sections);
}

}  // namespace btdx::testing
