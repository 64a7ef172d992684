#include "format/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "format/layout.h"
#include "format/memory_source.h"
#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/inflater_cases.h"
#include "support/collecting_sink.h"
#include "support/temp_folder.h"

namespace btdx::format {
namespace {

using testing::ArchiveLayout;
using testing::ArchiveWriter;
using testing::InflaterCaseName;
using testing::Varied;
using testing::CollectingSink;
using testing::RecordClaims;
using testing::StoredFile;
using testing::TempFolder;
using W = ArchiveWriter;

// GoogleTest builds a new fixture for each test, so serial_ starts at 0 again and no test sees
// another's files.
class ArchiveTest : public ::testing::Test {
 protected:
  // The serial number keeps the names apart (a0.arc, a1.arc and so on), so a test that opens
  // several archives never writes over one that an Archive may still be reading.
  std::filesystem::path Put(const std::string& bytes) {
    const std::filesystem::path path = folder_ / ("a" + std::to_string(serial_++) + ".arc");
    testing::WriteWholeFileForTest(path, bytes);
    return path;
  }
  // For archives that must open; tests of refusals call Archive::Open themselves and look at the
  // error. ADD_FAILURE is used because a fatal ASSERT_ returns without a value, which a function
  // with a result cannot do.
  Archive OpenSound(const std::string& bytes) {
    Result<Archive> archive = Archive::Open(Put(bytes));
    if (!archive) ADD_FAILURE() << archive.error().message;
    return std::move(archive).value();
  }

  TempFolder folder_;
  int serial_ = 0;
};

// What reads entries' bytes runs once with each inflater built in.
class ArchiveReadTest : public ArchiveTest, public ::testing::WithParamInterface<InflaterKind> {
 protected:
  // Hides the base's function, which is not virtual, so that TEST_P bodies open with the inflater
  // of their parameter. Without it they would still compile, but each run would use the inflater
  // that Open takes when none is named.
  Archive OpenSound(const std::string& bytes) {
    Result<Archive> archive = Archive::Open(Put(bytes), GetParam());
    if (!archive) ADD_FAILURE() << archive.error().message;
    return std::move(archive).value();
  }
};

TEST_F(ArchiveTest, OpenSaysWhyAnArchiveCannotBeRead) {
  const std::vector<StoredFile> two = {{"one.txt", "1"}, {"two.txt", "2"}};
  // Starts from a fresh layout each time, so a case differs from the sound archive only in what
  // its change sets.
  const auto with = [&](auto change) {
    ArchiveLayout layout;
    change(layout);
    return W(two, layout).Bytes();
  };
  const std::string good = W(two).Bytes();
  // A table that ends with the file before the names counted: the file was
  // cut short, and the message says so.
  const std::string cutInside =
      ": the file is shorter than its header says (it ends inside the name table, after 1 of the 2 names it counts)";
  // Kept in a variable because the expected message quotes the archive's own size; 1 << 20 is the
  // 1048576 in that message.
  const std::string pastTheEnd = with([](ArchiveLayout& l) { l.nameTableOffset = 1 << 20; });
  // The header takes 24 bytes (4 + 4 + 4 + 4 + 8), so 23 are one too few. Two kinds of table
  // damage are told apart: a name of length zero or a negative offset gets the bare count of names
  // read, while a table that runs into the end of the file also gets the words about a short file.
  // In the last case all three names are readable and only the records are missing.
  const struct {
    const char* title;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty file", "", "not a BTDX archive of the general-files kind"},
      {"shorter than a header", good.substr(0, 23), "not a BTDX archive of the general-files kind"},
      {"magic in lower case", "btdx" + good.substr(4), "not a BTDX archive of the general-files kind"},
      {"other variant", good.substr(0, 8) + "DX10" + good.substr(12),
       "not a BTDX archive of the general-files kind"},
      {"no files", with([](ArchiveLayout& l) { l.fileCount = 0; }),
       "not a BTDX archive of the general-files kind (file count 0)"},
      {"negative count", with([](ArchiveLayout& l) { l.fileCount = -1; }),
       "not a BTDX archive of the general-files kind (file count -1)"},
      {"length zero", with([](ArchiveLayout& l) { l.rawNameTable = W::NameEntry("one.txt") + W::NameEntry(0, ""); }),
       "name table damaged: 1 of 2 names read"},
      {"too few names", with([](ArchiveLayout& l) { l.rawNameTable = W::NameEntry("one.txt"); }),
       "name table damaged: 1 of 2 names read" + cutInside},
      {"length with nothing after it",
       with([](ArchiveLayout& l) { l.rawNameTable = W::NameEntry("one.txt") + W::NameEntry(7, ""); }),
       "name table damaged: 1 of 2 names read" + cutInside},
      {"table past the end", pastTheEnd,
       "name table damaged: 0 of 2 names read: the file is shorter than its header says (it has " +
           std::to_string(pastTheEnd.size()) + " bytes; its header puts the name table at offset 1048576)"},
      {"table offset negative", with([](ArchiveLayout& l) { l.nameTableOffset = -5; }),
       "name table damaged: 0 of 2 names read"},
      {"huge count, short table", with([](ArchiveLayout& l) { l.fileCount = INT32_MAX; }),
       "name table damaged: 2 of 2147483647 names read: the file is shorter than its header says (it ends "
       "inside the name table, after 2 of the 2147483647 names it counts)"},
      {"records cut short",
       "BTDX" + W::Little32(1) + "GNRL" + W::Little32(3) + W::Little64(24) + W::NameEntry("a") +
           W::NameEntry("b") + W::NameEntry("c"),
       "records cut short: the file ends inside record 1 of 3"},
  };
  // Messages are compared whole, so a change to the wording in Open has to be made here too.
  for (const auto& c : cases) {
    const Result<Archive> archive = Archive::Open(Put(c.bytes));
    ASSERT_FALSE(archive.ok()) << c.title;
    EXPECT_EQ(archive.error().message, c.message) << c.title;
  }
}

TEST_F(ArchiveTest, OpenSaysWhenTheFileCannotBeOpened) {
  // The second path is a folder: some systems let a folder be opened like a file, and Open must
  // refuse it all the same.
  for (const std::filesystem::path& path : {folder_ / "missing.arc", folder_.Path()}) {
    const Result<Archive> archive = Archive::Open(path);
    ASSERT_FALSE(archive.ok()) << path;
    EXPECT_TRUE(archive.error().message.starts_with("cannot open: ")) << archive.error().message;
    // The prefix "cannot open: " has 13 characters, so more than 14 means at least two characters
    // of reason follow it.
    EXPECT_GT(archive.error().message.size(), 14u) << "the system's reason is given";
  }
}

TEST_F(ArchiveTest, EntriesAreTheRecordsWithTheirNames) {
  ArchiveLayout layout;
  // An arbitrary version must not keep the archive from opening, and must come back unchanged.
  layout.version = 0xDEADBEEF;
  // NUL cuts a name; the next starts after the declared length; the last may be cut short.
  layout.rawNameTable = W::NameEntry(5, std::string("ab\0cd", 5)) + W::NameEntry("docs\\b.txt") +
                        W::NameEntry(40, "cut");
  // The raw name table stands in place of x, y and z, so the names checked below come from the
  // table and the sizes from these files.
  const W writer({{"x", "stored"}, {"y", "packed packed packed", true}, {"z", ""}}, layout);
  const Archive archive = OpenSound(writer.Bytes());
  EXPECT_EQ(archive.version(), 0xDEADBEEFu);
  ASSERT_EQ(archive.entryCount(), 3u);
  const std::vector<uint64_t> offsets = writer.DataOffsets();
  const Entry first = archive.entry(0), second = archive.entry(1), third = archive.entry(2);
  EXPECT_EQ(first.number(), 1u);
  EXPECT_EQ(first.name, "ab");
  EXPECT_EQ(first.offset, offsets[0]);
  // A packed size of 0 marks a stored entry; its length is in size alone.
  EXPECT_EQ(first.packedSize, 0u);
  EXPECT_EQ(first.size, 6u);
  EXPECT_EQ(second.name, "docs\\b.txt");
  EXPECT_EQ(second.packedSize, W::Deflate("packed packed packed").size());
  EXPECT_EQ(second.size, 20u);
  EXPECT_EQ(third.number(), 3u);
  // Declared as 40 bytes with 3 present, this name is kept; a declared length with no byte after
  // it makes Open fail instead.
  EXPECT_EQ(third.name, "cut");
  // Positions run from 0 to 2 while number() starts at 1, so 3 is a valid number but not a valid
  // position.
  EXPECT_THROW((void)archive.entry(3), std::out_of_range);
}

TEST_P(ArchiveReadTest, ReadGivesStoredAndInflatedBytesInBoundedPieces) {
  // 3 MiB is 12 times the largest piece allowed, so neither big entry can arrive in one piece.
  const std::string big = Varied(3 << 20);
  const Archive archive = OpenSound(W({{"s.bin", big}, {"p.bin", big, true}, {"e", ""},
                                       {"pe", "", true}}).Bytes());
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    const Entry entry = archive.entry(position);
    CollectingSink sink;
    const Status read = archive.Read(entry, sink);
    ASSERT_TRUE(read.ok()) << entry.name << ": " << read.error().message;
    EXPECT_EQ(sink.bytes(), position < 2 ? big : "") << entry.name;
    EXPECT_LE(sink.largestPiece(), 256u * 1024) << entry.name;
  }
  EXPECT_TRUE(archive.entry(1).packed());
}

TEST_P(ArchiveReadTest, DamagedEntriesAreErrorsNeverWrongBytes) {
  const std::string hello = "hello, hello, hello";
  const std::string packed = W::Deflate(hello);
  // An empty optional leaves the record's true value. Claiming a packed size for a file written as
  // stored makes Read inflate those very bytes, which is how broken streams get in.
  const auto claims = [](std::optional<uint64_t> offset, std::optional<uint32_t> packedSize,
                         std::optional<uint32_t> size) { return RecordClaims{offset, packedSize, size}; };
  const uint32_t packedLength = static_cast<uint32_t>(packed.size());
  // The text has 19 bytes, so claims of 20 and 18 miss by one each way. An offset of 2^64 - 3 plus
  // 19 wraps around to 16, inside the file, so a bounds check that simply adds would let it pass.
  // Cutting 6 bytes takes the 4 of the checksum and 2 of the data before it. The checksum's true
  // last byte is 0xD5, so \x01 does break it.
  const struct {
    const char* title;
    StoredFile file;
    std::string reason;
  } cases[] = {
      {"offset past the end", {"a", hello, false, claims(1 << 20, {}, {})}, "out of bounds"},
      {"size past the end", {"a", hello, false, claims({}, {}, 1 << 20)}, "out of bounds"},
      {"offset near 2^64", {"a", hello, false, claims(UINT64_MAX - 2, {}, {})}, "out of bounds"},
      {"packed size past the end", {"a", hello, true, claims({}, 1 << 20, {})}, "out of bounds"},
      {"not a zlib stream", {"a", "not zlib at all", false, claims({}, 15, 5)}, "stream broken"},
      {"stream cut short", {"a", packed.substr(0, packed.size() - 6), false,
                            claims({}, packedLength - 6, 19)}, "stream cut short"},
      {"checksum wrong", {"a", packed.substr(0, packed.size() - 1) + "\x01", false,
                          claims({}, packedLength, 19)}, "stream broken"},
      {"inflates to fewer bytes", {"a", hello, true, claims({}, {}, 20)},
       "inflates to 19 bytes, not its size of 20"},
      {"inflates to more bytes", {"a", hello, true, claims({}, {}, 18)},
       "inflates to more than its size of 18 bytes"},
      {"bytes left over", {"a", packed + "xy", false, claims({}, packedLength + 2, 19)},
       "2 bytes left over after the end of the stream"},
  };
  for (const auto& c : cases) {
    const Archive archive = OpenSound(W({c.file}).Bytes());
    const Entry entry = archive.entry(0);
    CollectingSink sink;
    const Status read = archive.Read(entry, sink);
    ASSERT_FALSE(read.ok()) << c.title;
    EXPECT_TRUE(read.error().message.starts_with(c.reason)) << c.title << ": " << read.error().message;
    // InBounds judges only the range that the record claims: a broken stream that lies within the
    // file is still in bounds, and only Read finds its fault.
    EXPECT_EQ(archive.InBounds(entry), c.reason != "out of bounds") << c.title;
  }
}

TEST_P(ArchiveReadTest, AStreamThatWouldOutgrowItsSizeStopsEarly) {
  // 8 MiB of zeros deflate to some 8 KiB: a small claim must not inflate it all.
  const std::string zeros(8 << 20, '\0');
  // Only the size is claimed; the offset and the packed size stay true, so the whole stream is
  // there to be inflated.
  const Archive archive = OpenSound(W({{"bomb", zeros, true, RecordClaims{{}, {}, 10}}}).Bytes());
  CollectingSink sink;
  EXPECT_FALSE(archive.Read(archive.entry(0), sink).ok());
  // Not even the first 10 zeros, which the claim would allow, are handed on.
  EXPECT_EQ(sink.bytes(), "") << "nothing beyond the size reaches the sink";
}

TEST_P(ArchiveReadTest, ASinkThatRefusesStopsTheReading) {
  const std::string big = Varied(1 << 20);
  const Archive archive = OpenSound(W({{"s", big}, {"p", big, true}}).Bytes());
  for (uint32_t position : {0u, 1u}) {
    // The sink takes up to 100000 bytes and each entry has 1048576, so the refusal comes well
    // before the end.
    CollectingSink sink(100000);
    const Status read = archive.Read(archive.entry(position), sink);
    ASSERT_FALSE(read.ok()) << position;
    // The packed entry must give this message too: a refusal in the middle of inflating is not to
    // be told as a broken stream.
    EXPECT_EQ(read.error().message, "the bytes could not be written");
    EXPECT_LT(sink.bytes().size(), 100000u);
  }
}

TEST_P(ArchiveReadTest, ThreadsReadTheSameArchiveAtOnce) {
  std::vector<StoredFile> files;
  // Odd entries are packed, so stored and inflated reads run side by side. 300000 bytes are more
  // than one piece of 256 KiB, so each read takes several steps that can interleave with the
  // others.
  for (uint32_t i = 0; i < 8; ++i) files.emplace_back("f" + std::to_string(i), Varied(300000, i), i % 2 == 1);
  const Archive archive = OpenSound(W(files).Bytes());
  // Each thread writes only its own element, so no lock is needed.
  std::vector<std::string> got(8);
  {
    // The threads are joined when this vector leaves its block, which must happen before got is
    // compared below.
    std::vector<std::jthread> threads;
    for (uint32_t i = 0; i < 8; ++i) {
      // The index is captured by value because the loop goes on changing i while the threads run.
      threads.emplace_back([&, i] {
        for (int round = 0; round < 3; ++round) {
          CollectingSink sink;
          if (!archive.Read(archive.entry(i), sink).ok()) return;
          got[i] = sink.bytes();
        }
      });
    }
  }
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], files[i].data) << i;
}

TEST_P(ArchiveReadTest, AnEntryPastFourGibibytesIsRead) {
  // The gap is a hole in a sparse file: the archive takes little room on disk.
  ArchiveLayout layout;
  // An offset cut to 32 bits would lose the 4 GiB and point near the start of the file, so the
  // bytes read would be wrong.
  layout.gapBeforeData = (uint64_t{4} << 30) + 7;
  const W writer({{"far.txt", "far away"}, {"far.z", "packed far away", true}}, layout);
  const std::filesystem::path path = folder_ / "far.arc";
  // Written straight to the file, since Put would need the whole archive, gap included, as one
  // string in memory.
  writer.WriteTo(path);
  Result<Archive> archive = Archive::Open(path, GetParam());
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  for (uint32_t position : {0u, 1u}) {
    const Entry entry = archive->entry(position);
    EXPECT_GT(entry.offset, uint64_t{4} << 30);
    EXPECT_EQ(entry.offset, writer.DataOffsets()[position]);
    CollectingSink sink;
    ASSERT_TRUE(archive->Read(entry, sink).ok()) << position;
    EXPECT_EQ(sink.bytes(), position == 0 ? "far away" : "packed far away");
  }
}

// Everything a reader learns of an archive, as text: how it opened (or the
// kind and words of why not), its version, each entry's record and what
// reading the entry gives (its bytes, or the kind and words of its damage).
std::string Described(const Result<Archive>& archive) {
  if (!archive) {
    return "error " + std::string(ErrorCodeName(archive.error().code)) + ": " + archive.error().message;
  }
  std::string text = "version " + std::to_string(archive->version()) + ", " +
                     std::to_string(archive->fileSize()) + " bytes\n";
  for (uint32_t position = 0; position < archive->entryCount(); ++position) {
    const Entry entry = archive->entry(position);
    text += std::to_string(entry.number()) + " " + std::string(entry.name) + " at " +
            std::to_string(entry.offset) + ", " + std::to_string(entry.packedSize) + "/" +
            std::to_string(entry.size) + ": ";
    CollectingSink sink;
    const Status read = archive->Read(entry, sink);
    text += read ? sink.bytes()
                 : std::string(ErrorCodeName(read.error().code)) + ": " + read.error().message;
    text += "\n";
  }
  return text;
}

TEST_P(ArchiveReadTest, AnArchiveInMemoryIsReadAsTheSameBytesInAFile) {
  std::vector<testing::ArchiveCase> cases = testing::ArchiveCases();
  cases.push_back({"the sample", testing::SampleArchive(), {}, {}, {}});
  // Damaged entries too: out of bounds, a broken stream, a wrong size.
  cases.push_back({"damaged entries",
                   W({{"far", "x", false, RecordClaims{uint64_t{1} << 20, {}, {}}},
                      {"broken", "not zlib", false, RecordClaims{{}, 8, 4}},
                      {"short", "hello", true, RecordClaims{{}, {}, 9}}})
                       .Bytes(),
                   {}, {}, {}});
  for (const testing::ArchiveCase& c : cases) {
    const Result<Archive> fromPath = Archive::Open(Put(c.archiveBytes), GetParam());
    // The file itself always opens: what follows compares the reading.
    ASSERT_TRUE(fromPath.ok() || fromPath.error().code != ErrorCode::kIo)
        << c.title << ": " << fromPath.error().message;
    const Result<Archive> fromMemory =
        Archive::Open(std::make_unique<MemorySource>(c.archiveBytes), GetParam());
    EXPECT_EQ(Described(fromMemory), Described(fromPath)) << c.title;
  }
}

// A caller's reader: its bytes, a read that touches the bytes from
// `failFrom` up to `failTo` fails, and so may telling the size.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, uint64_t failFrom, uint64_t failTo, bool sizeKnown = true)
      : bytes_(std::move(bytes)), failFrom_(failFrom), failTo_(failTo), sizeKnown_(sizeKnown) {}
  Result<uint64_t> size() const override {
    if (!sizeKnown_) return Error::Io("no size");
    return bytes_.size();
  }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override {
    if (offset < failTo_ && offset + buffer.size() > failFrom_) return Error::Io("the reader failed");
    return bytes_.ReadAt(offset, buffer);
  }

 private:
  MemorySource bytes_;
  uint64_t failFrom_, failTo_;
  bool sizeKnown_;
};

TEST_F(ArchiveTest, ACallersReaderThatFailsIsAnInputOutputError) {
  const W writer({{"a.txt", "hello"}, {"b.txt", "world"}});
  const std::string bytes = writer.Bytes();
  const uint64_t second = writer.DataOffsets()[1];
  const uint64_t names = layout::Little64(bytes.data() + layout::kNameTableOffsetAt);
  const uint64_t records = layout::kHeaderSize;
  const struct {
    const char* title;
    uint64_t failFrom, failTo;
    bool sizeKnown;
    std::string openError;  // empty: opens, and the second entry cannot be read
  } cases[] = {
      {"size unknown", 0, 0, false, "cannot open: its size is unknown"},
      {"header unreadable", 0, 1, true, "cannot read its header"},
      {"name table unreadable", names, names + 1, true, "cannot read the name table"},
      {"records unreadable", records, records + 1, true, "cannot read the records: cannot read the archive"},
      {"entry unreadable", second, second + 1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const Result<Archive> archive =
        Archive::Open(std::make_unique<FailingSource>(bytes, c.failFrom, c.failTo, c.sizeKnown));
    if (!c.openError.empty()) {
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error().code, ErrorCode::kIo);
      EXPECT_EQ(archive.error().message, c.openError);
      continue;
    }
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    CollectingSink sink;
    ASSERT_TRUE(archive->Read(archive->entry(0), sink).ok());
    EXPECT_EQ(sink.bytes(), "hello");
    const Status read = archive->Read(archive->entry(1), sink);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::kIo);
    EXPECT_EQ(read.error().message, "cannot read the archive");
  }
}

// Runs every TEST_P above once for each inflater that BuiltInflaters() lists, so a new test of
// reading needs only to be a TEST_P of this fixture.
INSTANTIATE_TEST_SUITE_P(EachInflater, ArchiveReadTest, ::testing::ValuesIn(BuiltInflaters()),
                         InflaterCaseName);

}  // namespace
}  // namespace btdx::format
