#include "hostile_names_archive.h"

#include <algorithm>
#include <random>
#include <string_view>

#include "support/archive_writer.h"
#include "unpack_sandbox.h"

namespace btdx::fuzzing {
namespace {

using testing::ArchiveWriter;
using testing::StoredFile;

constexpr unsigned kMostEntries = 24;
constexpr size_t kLongestName = 2048;

// Each byte of the input is one choice; once it runs out, every choice is
// 0, and 0 always picks the plainest option, so any input makes an archive.
class Choices {
 public:
  explicit Choices(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // A number below `bound` (at most 256).
  unsigned Below(unsigned bound) { return Next() % bound; }
  // True for `in` of every `of` choices; never once the input has run out.
  bool Chance(unsigned in, unsigned of) { return Below(of) >= of - in; }

 private:
  uint8_t Next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// Few plain levels, so that paths repeat and meet often; the same letters
// in both cases, so that names differing in case only are common.
constexpr std::string_view kPlainLevels[] = {"a", "b", "A", "dir", "B", "Dir", "x.txt", "X.TXT"};

std::string HostileLevel(Choices& choices) {
  switch (choices.Below(16)) {
    case 0: return ".";
    case 1: return "";  // two separators in a row
    case 2: return "..";
    case 3: return "\xff\xfe";      // not UTF-8
    case 4: return "\xe9t\xe9";     // Latin-1
    case 5: return "\xc3";          // a UTF-8 sequence cut short
    case 6: return "\xc3\xa9t\xc3\xa9";   // UTF-8, two bytes a character
    case 7: return "\xe6\x97\xa5";  // UTF-8, three bytes
    case 8: return "\x1b[1m\x7f";   // control bytes
    case 9: return "...";
    case 10: return " ..";
    case 11: return ". ";
    case 12: return UnpackSandbox::kArchiveName;
    case 13: return "CON";
    case 14: return "a:b*?";
    default: {
      // Around the longest level a file system takes (255 bytes).
      const size_t length = 240 + choices.Below(32);
      std::string level;
      for (size_t i = 0; i < length; ++i) level += static_cast<char>('k' + i % 7);
      return level;
    }
  }
}

std::string Level(Choices& choices) {
  if (choices.Chance(3, 8)) return HostileLevel(choices);
  return std::string(kPlainLevels[choices.Below(static_cast<unsigned>(std::size(kPlainLevels)))]);
}

std::string Separator(Choices& choices) {
  static constexpr std::string_view kSeparators[] = {"\\", "/", "\\\\", "/\\", "//", "\\/"};
  return std::string(choices.Chance(1, 4) ? kSeparators[choices.Below(static_cast<unsigned>(std::size(kSeparators)))]
                                          : kSeparators[0]);
}

std::string FreshName(Choices& choices) {
  std::string name;
  if (choices.Chance(1, 8)) name += Separator(choices);
  const unsigned levels = choices.Chance(1, 16) ? 6 + choices.Below(8) : 1 + choices.Below(3);
  for (unsigned i = 0; i < levels; ++i) {
    if (i > 0) name += Separator(choices);
    name += Level(choices);
  }
  if (choices.Chance(1, 8)) name += Separator(choices);
  return name;
}

std::string SwapAsciiCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// The name without its last level (and the separators before it).
std::string Parent(const std::string& name) {
  const size_t end = name.find_last_not_of("\\/");
  if (end == std::string::npos) return name;
  const size_t cut = name.find_last_of("\\/", end);
  return cut == std::string::npos ? name : name.substr(0, cut);
}

// Most names are new; the others are made from an earlier one, so that
// paths repeat, differ in case only, or meet as a file and a folder.
std::string Name(Choices& choices, const std::vector<StoredFile>& earlier) {
  std::string name;
  if (earlier.empty() || !choices.Chance(3, 8)) {
    name = FreshName(choices);
  } else {
    const std::string& other = earlier[choices.Below(static_cast<unsigned>(earlier.size()))].name;
    switch (choices.Below(5)) {
      case 0: name = other; break;
      case 1: name = SwapAsciiCase(other); break;
      case 2: name = other + Separator(choices) + Level(choices); break;
      case 3: name = Parent(other); break;
      default: name = other + Separator(choices) + "."; break;
    }
  }
  // The reader and the unpacker both end a name at a NUL.
  if (choices.Chance(1, 32)) name += std::string(1, '\0') + Level(choices);
  if (name.size() > kLongestName) name.resize(kLongestName);
  // A stored name has at least one byte.
  return name.empty() ? "\\" : name;
}

// Bytes that differ from entry to entry, so that a file holding another
// entry's bytes shows.
std::string Content(size_t entry, size_t length) {
  std::mt19937 engine(static_cast<uint32_t>(entry * 7919 + length));
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
  return bytes;
}

size_t ContentLength(Choices& choices) {
  switch (choices.Chance(1, 8) ? choices.Below(4) : 0) {
    case 0: return choices.Below(64);
    case 1: return 0;
    case 2: return 20000 + choices.Below(200);  // more than one small copy
    default: return 70000 + choices.Below(200);  // more than is read together
  }
}

// How a record departs from the bytes it stands for.
enum class Record : uint8_t {
  kStored,
  kPacked,          // a zlib stream of the content
  kBrokenStream,    // says packed, holds the content as is
  kSizeBeyond,      // claims more bytes than the content (maybe past the end)
  kPastTheEnd,      // its offset lies past the end of the archive
  kHighOffset,      // the high half of its offset is set
  kSharedBytes,     // points at another entry's data
};

Record RecordKind(Choices& choices) {
  if (!choices.Chance(1, 4)) return Record::kStored;
  return static_cast<Record>(1 + choices.Below(6));
}

}  // namespace

std::vector<uint8_t> SeededChoices(uint32_t seed, size_t count) {
  std::mt19937 engine(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(engine() >> 24);
  return bytes;
}

HostileNamesArchive MakeHostileNamesArchive(std::span<const uint8_t> choiceBytes) {
  Choices choices(choiceBytes);
  HostileNamesArchive archive;
  archive.workers = 1 + choices.Below(2);
  const size_t count = 1 + choices.Below(kMostEntries);
  std::vector<StoredFile> files;
  std::vector<Record> kinds;
  std::vector<unsigned> extra;  // bytes beyond the content or the end; which entry to share
  for (size_t i = 0; i < count; ++i) {
    std::string name = Name(choices, files);
    const size_t length = ContentLength(choices);
    kinds.push_back(RecordKind(choices));
    extra.push_back(choices.Below(256));
    files.emplace_back(std::move(name), Content(i, length), kinds.back() == Record::kPacked);
  }
  // Offsets past the end need the archive's size, which claims do not change.
  const uint64_t archiveSize = ArchiveWriter(files).Bytes().size();
  const std::vector<uint64_t> offsets = ArchiveWriter(files).DataOffsets();
  for (size_t i = 0; i < count; ++i) {
    testing::RecordClaims& claims = files[i].claims;
    const auto length = static_cast<uint32_t>(files[i].data.size());
    switch (kinds[i]) {
      case Record::kStored:
      case Record::kPacked:
        break;
      case Record::kBrokenStream:
        claims.packedSize = std::max<uint32_t>(length, 1);
        break;
      case Record::kSizeBeyond:
        claims.size = length + 1 + extra[i] * 16;
        break;
      case Record::kPastTheEnd:
        claims.offset = archiveSize + extra[i] % 4;
        break;
      case Record::kHighOffset:
        claims.offset = offsets[i] | (uint64_t{1 + extra[i] % 3} << 32);
        break;
      case Record::kSharedBytes:
        claims.offset = offsets[extra[i] % count];
        break;
    }
  }
  const ArchiveWriter writer(files);
  archive.bytes = writer.Bytes();
  const std::vector<uint64_t> placed = writer.DataOffsets();
  for (size_t i = 0; i < count; ++i) {
    const StoredFile& file = files[i];
    const uint32_t packedSize =
        file.packed ? static_cast<uint32_t>(ArchiveWriter::Deflate(file.data).size()) : 0;
    archive.records.push_back({file.name, file.claims.offset.value_or(placed[i]),
                               file.claims.packedSize.value_or(packedSize),
                               file.claims.size.value_or(static_cast<uint32_t>(file.data.size()))});
  }
  return archive;
}

std::string DescribeRecords(const std::vector<RecordFacts>& records) {
  std::string lines;
  for (size_t i = 0; i < records.size(); ++i) {
    const RecordFacts& record = records[i];
    lines += std::to_string(i + 1) + " " + Printable(record.name) + " offset " +
             std::to_string(record.offset) + " packed " + std::to_string(record.packedSize) +
             " size " + std::to_string(record.size) + "\n";
  }
  return lines;
}

}  // namespace btdx::fuzzing
