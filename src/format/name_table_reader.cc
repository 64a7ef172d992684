#include "format/name_table_reader.h"

#include <algorithm>

namespace btdx::format {
namespace {

// Holds the longest name with its length field, several times over.
constexpr size_t kWindowSize = 256 * 1024;

}  // namespace

NameTableReader::NameTableReader(const ByteSource& source, uint64_t start, uint64_t length)
    : source_(source),
      start_(start),
      length_(length),
      window_(static_cast<size_t>(std::min<uint64_t>(length, kWindowSize))) {}

Result<std::string_view> NameTableReader::ViewAfterRefill(uint64_t at, uint64_t end) {
  const auto want = static_cast<size_t>(std::min<uint64_t>(window_.size(), length_ - at));
  const Result<size_t> got = source_.ReadAt(start_ + at, std::span<char>(window_.data(), want));
  if (!got) return Error::Io("cannot read the name table");
  windowAt_ = at;
  windowLength_ = got.value();
  // A file that shrank since it was measured has a shorter table.
  if (windowLength_ < want) length_ = at + windowLength_;
  if (at >= length_) return std::string_view();
  return Held(at, end);
}

Result<uint32_t> NameTableReader::Read(uint32_t count,
                                       const std::function<void(std::string_view)>& take) {
  uint64_t at = 0;
  ranOut_ = false;
  for (uint32_t read = 0; read < count; ++read) {
    ranOut_ = true;
    if (at >= length_) return read;
    Result<std::string_view> field = View(at, 2);
    if (!field) return field.error();
    if (field->empty()) return read;
    uint32_t length = static_cast<unsigned char>(field.value()[0]);
    // The low byte comes first: bytes 05 01 give 5 + 256 = 261.
    if (field->size() == 2) length |= uint32_t{static_cast<unsigned char>(field.value()[1])} << 8;
    at += 2;
    // Set before the test below, so a length of 0 counts as a stop even at the table's very end.
    ranOut_ = length != 0;
    if (at >= length_ || length == 0) return read;
    ranOut_ = false;
    Result<std::string_view> name = View(at, length);
    if (!name) return name.error();
    take(name->substr(0, name->find('\0')));
    // Steps over the whole stored length, including what was cut off after a NUL.
    at += length;
  }
  return count;
}

}  // namespace btdx::format
