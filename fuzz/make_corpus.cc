// Writes the fuzzer's seed corpus: the archives of the end-to-end tests, and
// a few more damaged by hand in their header, name table, records and names,
// so that fuzzing starts on every road through the extraction.
//
//   make_fuzz_corpus FOLDER    writes FOLDER/<seed>.arc, one file per seed
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seed_folder.h"
#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "unpack_sandbox.h"

namespace {

using btdx::fuzzing::UnpackSandbox;
using btdx::testing::ArchiveCase;
using btdx::testing::ArchiveCases;
using btdx::testing::ArchiveLayout;
using btdx::testing::ArchiveWriter;
using btdx::testing::SampleArchive;
using btdx::testing::StoredFile;

using btdx::fuzzing::Seed;

std::string Header(int32_t fileCount, int64_t nameTableOffset) {
  return "BTDX" + ArchiveWriter::Little32(1) + "GNRL" +
         ArchiveWriter::Little32(static_cast<uint32_t>(fileCount)) +
         ArchiveWriter::Little64(static_cast<uint64_t>(nameTableOffset));
}

// One record whose data offset and size are given as they are, whatever
// the archive holds; the name table follows the record, then `data`.
std::string OneRecord(uint32_t dataOffset, uint32_t dataSize, const std::string& name,
                      const std::string& data = "") {
  const std::string table = ArchiveWriter::NameEntry(name);
  return Header(1, 24 + 36) + ArchiveWriter::Record(dataOffset, dataSize) + table + data;
}

std::string Archive(std::vector<StoredFile> files, ArchiveLayout layout = {}) {
  return ArchiveWriter(std::move(files), std::move(layout)).Bytes();
}

// The archives of the end-to-end tests, each with its title.
std::vector<Seed> EndToEndArchives() {
  std::vector<Seed> seeds;
  for (const ArchiveCase& c : ArchiveCases()) seeds.push_back({"case-" + c.title, c.archiveBytes});
  seeds.push_back({"sample", SampleArchive()});
  return seeds;
}

// Damage that the end-to-end archives leave out.
std::vector<Seed> DamagedHeaders() {
  const std::string sound = Archive({{"a.txt", "hello"}});
  auto withBytes = [&](size_t at, const std::string& bytes) {
    std::string damaged = sound;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  ArchiveLayout emptyTable;
  emptyTable.rawNameTable = "";
  return {
      {"header-cut-in-table-offset", sound.substr(0, 20)},
      {"table-offset-far-negative",
       withBytes(16, ArchiveWriter::Little64(static_cast<uint64_t>(-2000000000)))},
      {"table-offset-on-records", withBytes(16, ArchiveWriter::Little64(24))},
      {"table-offset-on-magic", withBytes(16, ArchiveWriter::Little64(0))},
      {"table-offset-beyond-4-gib", withBytes(16, ArchiveWriter::Little64(0x100000010ull))},
      {"empty-table", Archive({{"a.txt", "a"}}, emptyTable)},
      {"longest-name", Archive({{std::string(65535, 'n'), "long"}})},
  };
}

std::vector<Seed> DamagedRecords() {
  // Where OneRecord puts the data after a name of `length` bytes.
  auto dataAfter = [](size_t length) { return static_cast<uint32_t>(24 + 36 + 2 + length); };
  return {
      {"data-size-4-gib-less-1", OneRecord(dataAfter(12), 0xFFFFFFFFu, "four-gib.txt", "0123")},
      {"data-offset-4-gib-less-1", OneRecord(0xFFFFFFFFu, 0xFFFFFFFFu, "far.txt")},
      {"data-on-header", OneRecord(0, 24, "header.bin")},
  };
}

std::vector<Seed> OddNames() {
  // Deep enough to cross the path pieces, shallow enough to keep fuzzing fast.
  std::string deep;
  for (int level = 0; level < 100; ++level) deep += "d\\";
  return {
      {"code-page-names", Archive({{"\x81\x5c\\x.txt", "trail byte is a backslash"},
                                   {"\xd6\xd0\xce\xc4.txt", "gbk"},
                                   {"\xff\xfe.bin", "not utf-8"}})},
      {"rooted-names", Archive({{"/etc/y.txt", "r"}, {"C:\\z.txt", "r"}, {"\\\\srv\\x", "r"}})},
      {"name-of-the-archive", Archive({{UnpackSandbox::kArchiveName, "replaced"}})},
      {"hundred-levels", Archive({{deep + "f.txt", "deep"}})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  return btdx::fuzzing::WriteSeedFolder(argc, argv, {EndToEndArchives(), DamagedHeaders(), DamagedRecords(), OddNames()});
}
