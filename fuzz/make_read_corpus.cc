// Writes the seed corpus of fuzz_read (fuzz/corpus-read): archives with
// stored and packed entries, sound and damaged in each way the reader tells
// apart, so that fuzzing starts inside zlib streams as well as in headers.
//
//   make_read_fuzz_corpus FOLDER    writes FOLDER/<seed>.arc, one file per seed
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "seed_folder.h"
#include "support/archive_writer.h"

namespace {

using btdx::testing::ArchiveLayout;
using btdx::testing::ArchiveWriter;
using btdx::testing::RecordClaims;
using btdx::testing::StoredFile;

using btdx::fuzzing::Seed;

std::string Archive(std::vector<StoredFile> files, ArchiveLayout layout = {}) {
  return ArchiveWriter(std::move(files), std::move(layout)).Bytes();
}

// Whole sentences of 45 bytes are joined, then cut: Text(300) takes seven, 315 bytes, and keeps
// 300. The repeats give deflate something to shorten.
std::string Text(size_t length) {
  std::string text;
  while (text.size() < length) text += "the quick brown fox jumps over the lazy dog. ";
  return text.substr(0, length);
}

std::vector<Seed> SoundArchives() {
  return {
      {"stored-and-packed", Archive({{"a.txt", "stored"}, {"docs\\b.txt", Text(300), true},
                                     {"empty", ""}, {"empty-packed", "", true}})},
      {"packed-only", Archive({{"p.txt", Text(1000), true}})},
      {"many-small", Archive({{"1", "a", true}, {"2", "bb"}, {"3", "ccc", true}, {"4", "dddd"},
                              {"5", "eeeee", true}, {"6", "ffffff"}})},
      {"names-not-utf8", Archive({{"\xd6\xd0\xce\xc4\\\x81\x5c.txt", "gbk", true},
                                  {"caf\xe9", "cp1252"}, {"..\\up", "unsafe"}})},
  };
}

// The claims stand in the order offset, packed size, size. The plain text has 40 bytes, so a
// claimed size of 41 asks for one byte more than the stream yields, and 39 for one less.
std::vector<Seed> DamagedEntries() {
  const std::string hello = Text(40);
  const std::string packed = ArchiveWriter::Deflate(hello);
  // Streams altered by hand are passed as not packed, so that they are not deflated again; the
  // claimed packed size is what makes their record a packed one.
  const auto length = static_cast<uint32_t>(packed.size());
  // An offset of UINT64_MAX - 8 plus 40 bytes wraps round to 31 in 64 bits, so a bounds check that
  // adds the two would take the data to lie inside the archive.
  return {
      {"inflates-short", Archive({{"a", hello, true, RecordClaims{{}, {}, 41}}})},
      {"inflates-long", Archive({{"a", hello, true, RecordClaims{{}, {}, 39}}})},
      {"left-over", Archive({{"a", packed + "xyz", false, RecordClaims{{}, length + 3, 40}}})},
      {"stream-cut", Archive({{"a", packed.substr(0, 10), false, RecordClaims{{}, 10, 40}}})},
      {"not-zlib", Archive({{"a", hello, false, RecordClaims{{}, 40, 40}}})},
      {"packed-past-end", Archive({{"a", hello, true, RecordClaims{{}, 100000, {}}}})},
      {"offset-near-2-64", Archive({{"a", hello, false, RecordClaims{UINT64_MAX - 8, {}, {}}}})},
      {"offset-past-4-gib", Archive({{"a", hello, true, RecordClaims{uint64_t{1} << 32, {}, {}}}})},
      {"zeros-claim-small", Archive({{"z", std::string(100000, '\0'), true, RecordClaims{{}, {}, 16}}})},
  };
}

std::vector<Seed> DamagedTables() {
  ArchiveLayout huge, shortTable, cutLast;
  huge.fileCount = INT32_MAX;
  shortTable.rawNameTable = ArchiveWriter::NameEntry("one");
  // The last name's length field says 90, but three bytes follow it.
  cutLast.rawNameTable = ArchiveWriter::NameEntry("one") + ArchiveWriter::NameEntry(90, "two");
  const std::vector<StoredFile> two = {{"one", "1", true}, {"two", "22"}};
  // In the last archive the table offset of 24 points right behind the header, so names stand
  // where the three counted records would begin.
  return {
      {"huge-count", Archive(two, huge)},
      {"short-table", Archive(two, shortTable)},
      {"last-name-cut", Archive(two, cutLast)},
      {"records-cut", "BTDX" + ArchiveWriter::Little32(1) + "GNRL" + ArchiveWriter::Little32(3) +
                          ArchiveWriter::Little64(24) + ArchiveWriter::NameEntry("a") +
                          ArchiveWriter::NameEntry("b") + ArchiveWriter::NameEntry("c")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  return btdx::fuzzing::WriteSeedFolder(argc, argv, {SoundArchives(), DamagedEntries(), DamagedTables()});
}
