// The second reader that the writers' model checks archives with: it must
// read what the test writer lays out, field by field, and refuse each kind
// of damage with its own reason, or the model would pass a damaged archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/independent_reader.h"

namespace btdx::testing {
namespace {

// A layout with one field changed.
template <typename Change>
ArchiveLayout Layout(Change change) {
  ArchiveLayout layout;
  change(layout);
  return layout;
}

// Writes one archive holding a stored, a packed and an empty entry, reads it back, and holds each
// field against what the writer reports or was given. The version has four different bytes, so a
// reader that mixed up their order would fail.
TEST(IndependentReaderTest, ReadsEveryFieldOfStoredPackedAndEmptyEntries) {
  // 5000 equal bytes deflate to far fewer, so a reader that confused the packed size with the size
  // would show.
  const std::string text(5000, 'w');
  const ArchiveWriter writer({{"a.txt", "hello"}, {"dir\\b.txt", text, true}, {"empty", ""}},
                             Layout([](ArchiveLayout& l) { l.version = 0x01020304; }));
  const ReadBack back = ReadIndependently(writer.Bytes());
  // Stops the test here on a refusal, since the next line dereferences the archive.
  ASSERT_TRUE(back.archive) << back.error;
  const ReadBackArchive& archive = *back.archive;
  EXPECT_EQ(archive.version, 0x01020304u);
  EXPECT_EQ(archive.fileSize, writer.Bytes().size());
  // The name table comes last, with no byte after it.
  EXPECT_EQ(archive.nameTableEnd, archive.fileSize);
  const std::vector<uint64_t> offsets = writer.DataOffsets();
  const std::vector<std::string> names{"a.txt", "dir\\b.txt", "empty"};
  const std::vector<std::string> bytes{"hello", text, ""};
  // Must hold before the loop, which indexes three entries without a check of its own.
  ASSERT_EQ(archive.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const ReadBackEntry& entry = archive.entries[i];
    EXPECT_EQ(entry.name, names[i]);
    EXPECT_EQ(entry.offset, offsets[i]) << i;
    EXPECT_EQ(entry.size, bytes[i].size()) << i;
    EXPECT_EQ(entry.bytes, bytes[i]) << i;
    EXPECT_EQ(entry.record.size(), 36u);
  }
  EXPECT_EQ(archive.entries[1].packedSize, ArchiveWriter::Deflate(text).size());
  // The packed entry is checked in both forms: here the deflated bytes as they lie in the file, in
  // the loop the text they inflate to.
  EXPECT_EQ(archive.entries[1].stored, ArchiveWriter::Deflate(text));
  // The empty entry takes up no data, so its offset is also where the name table begins.
  EXPECT_EQ(archive.nameTableOffset, offsets[2]);
}

TEST(IndependentReaderTest, RefusesEachKindOfDamageWithItsReason) {
  // One entry "a" in a layout with one field changed, or with a record
  // that claims another offset, packed size or size.
  const auto laidOut = [](auto change) {
    ArchiveLayout layout;
    change(layout);
    return ArchiveWriter({{"a", "a"}}, layout).Bytes();
  };
  // The data is written as given and only the record lies about it, so the reader has to find the
  // mismatch itself. Files in `after` follow the damaged entry.
  const auto claiming = [](const std::string& data, bool packed, auto change,
                           std::vector<StoredFile> after = {}) {
    RecordClaims claims;
    change(claims);
    std::vector<StoredFile> files{{"a", data, packed, claims}};
    files.insert(files.end(), after.begin(), after.end());
    return ArchiveWriter(files).Bytes();
  };
  // Measured rather than written out, so that the cases can miss the true end of the stream by an
  // exact count: 3 bytes short, or 2 bytes over.
  const auto packedSize = static_cast<uint32_t>(ArchiveWriter::Deflate("packed bytes").size());
  // Each case breaks one thing. A table offset of 30 falls on the records, as the single record
  // alone takes 36 bytes. "not a zlib stream" is 17 bytes long, so its claimed packed size fits
  // and only the inflating can fail. "packed bytes" inflates to 12, which a claimed size of 20 or
  // 5 misses on either side.
  const struct {
    const char* title;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"ShorterThanAHeader", "BTDX", "shorter than a header"},
      {"OtherMagic", laidOut([](ArchiveLayout& l) { l.magic = "BTDY"; }), "does not start with BTDX"},
      {"OtherVariant", laidOut([](ArchiveLayout& l) { l.variant = "DX10"; }), "bytes 8-11 are not GNRL"},
      {"NoEntries", laidOut([](ArchiveLayout& l) { l.fileCount = 0; }), "the entry count is 0"},
      {"RecordsPastTheEnd", laidOut([](ArchiveLayout& l) { l.fileCount = 100; }), "past the end of the file"},
      {"TablePastTheEnd", laidOut([](ArchiveLayout& l) { l.nameTableOffset = 1000; }),
       "the name table's offset 1000 lies outside"},
      {"TableOnTheRecords", laidOut([](ArchiveLayout& l) { l.nameTableOffset = 30; }),
       "the name table's offset 30 lies outside"},
      {"NameCut", laidOut([](ArchiveLayout& l) { l.rawNameTable = ArchiveWriter::NameEntry(9, "abc"); }),
       "name 0 of 9 bytes"},
      {"LengthCut", laidOut([](ArchiveLayout& l) { l.rawNameTable = std::string(1, '\x01'); }),
       "name 0's length is cut off"},
      {"DataPastTheEnd", claiming("a", false, [](RecordClaims& r) { r.offset = 1 << 20; }),
       "entry 0 (a): its 1 bytes at byte 1048576 run past the end"},
      {"NotZlib", claiming("not a zlib stream", false, [](RecordClaims& r) { r.packedSize = 17; }),
       "entry 0 (a): its stream is broken"},
      {"InflatesShort", claiming("packed bytes", true, [](RecordClaims& r) { r.size = 20; }),
       "its stream inflates to 12 bytes, not its size of 20"},
      {"InflatesLong", claiming("packed bytes", true, [](RecordClaims& r) { r.size = 5; }),
       "inflates to more than its size of 5 bytes"},
      {"StreamCut", claiming("packed bytes", true, [&](RecordClaims& r) { r.packedSize = packedSize - 3; }),
       "its stream ends early, after"},
      {"BytesLeftInThePackedSize",
       claiming("packed bytes", true, [&](RecordClaims& r) { r.packedSize = packedSize + 2; }, {{"b", "bb"}}),
       "its stream ends 2 bytes before its packed size"},
  };
  for (const auto& c : cases) {
    const ReadBack back = ReadIndependently(c.bytes);
    EXPECT_FALSE(back.archive) << c.title;
    // The reason need only occur within the error, so wording around it may change.
    EXPECT_NE(back.error.find(c.reason), std::string::npos) << c.title << ": " << back.error;
  }
}

}  // namespace
}  // namespace btdx::testing
