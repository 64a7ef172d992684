// Writes the fuzzer's seed corpus: sound archives like those of the
// end-to-end tests, and archives damaged by hand in their header, name table
// and records, so that fuzzing starts on every road through the extraction.
//
//   make_fuzz_corpus FOLDER    writes FOLDER/<seed>.arc, one file per seed
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_writer.h"

namespace {

using btdx::testing::ArchiveLayout;
using btdx::testing::ArchiveWriter;
using btdx::testing::StoredFile;

using Seed = std::pair<std::string, std::string>;  // file name, bytes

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

std::vector<Seed> SoundArchives() {
  return {
      {"example-a-txt", Archive({{"a.txt", "hello"}})},
      {"nested-levels", Archive({{"top.txt", "top"},
                                 {"docs\\readme.txt", "read me\r\n"},
                                 {"docs\\guide\\intro.txt", "intro"},
                                 {"img\\a\\b\\c.bin", std::string("\0\1\2\3\xff", 5)}})},
      {"zero-size-file", Archive({{"empty.txt", ""}, {"after.txt", "x"}})},
      {"duplicate-names", Archive({{"same.txt", "first"}, {"same.txt", "second"}})},
      {"separators", Archive({{"dir\\", "trailing"},
                              {"a\\\\b.txt", "doubled"},
                              {"\\lead.txt", "leading"},
                              {"fwd/slash.txt", "forward"}})},
      {"code-page-names", Archive({{"\x81\x5c\\x.txt", "trail byte is a backslash"},
                                   {"\xd6\xd0\xce\xc4.txt", "gbk"},
                                   {"\xff\xfe.bin", "not utf-8"}})},
      {"nul-inside-name", Archive({{std::string("cut\0tail.txt", 12), "n"}, {"next.txt", "m"}})},
      {"bytes-after-table", Archive({{"a.txt", "a"}}, {.afterNameTable = "trailing junk"})},
  };
}

std::vector<Seed> DamagedHeaders() {
  const std::string sound = Archive({{"a.txt", "hello"}});
  auto withBytes = [&](size_t at, const std::string& bytes) {
    std::string damaged = sound;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  return {
      {"magic-lower-case", withBytes(0, "btdx")},
      {"variant-other", withBytes(8, "DX10")},
      {"file-count-zero", withBytes(12, ArchiveWriter::Little32(0))},
      {"file-count-negative", withBytes(12, ArchiveWriter::Little32(0xFFFFFFFF))},
      {"file-count-huge", withBytes(12, ArchiveWriter::Little32(0x7FFFFFFF))},
      {"shorter-than-magic", "BTD"},
      {"header-cut-after-variant", sound.substr(0, 12)},
      {"header-cut-in-offset", sound.substr(0, 20)},
      {"table-offset-negative", withBytes(16, ArchiveWriter::Little64(static_cast<uint64_t>(-40)))},
      {"table-offset-far-negative",
       withBytes(16, ArchiveWriter::Little64(static_cast<uint64_t>(-2000000000)))},
      {"table-offset-past-end", withBytes(16, ArchiveWriter::Little64(sound.size() + 10))},
      {"table-offset-at-end", withBytes(16, ArchiveWriter::Little64(sound.size()))},
      {"table-offset-on-records", withBytes(16, ArchiveWriter::Little64(24))},
      {"table-offset-beyond-4-gib", withBytes(16, ArchiveWriter::Little64(0x100000010ull))},
  };
}

std::vector<Seed> DamagedNameTables() {
  const std::vector<StoredFile> three = {{"a.txt", "a"}, {"b\\b.txt", "bb"}, {"c.txt", "ccc"}};
  auto table = [&](std::string raw, std::optional<int32_t> count = {}) {
    return Archive(three, {.fileCount = count, .rawNameTable = std::move(raw)});
  };
  const std::string a = ArchiveWriter::NameEntry("a.txt");
  const std::string b = ArchiveWriter::NameEntry("b\\b.txt");
  return {
      {"name-length-zero", table(a + ArchiveWriter::NameEntry(0, "") + b)},
      {"name-length-zero-last", table(a + b + ArchiveWriter::NameEntry(0, ""))},
      {"too-few-names", table(a + b)},
      {"length-field-alone", table(a + b + std::string("\x05\x00", 2))},
      {"length-field-one-byte", table(a + b + std::string("\x05", 1))},
      {"last-name-cut", table(a + b + ArchiveWriter::NameEntry(40, "c.t"))},
      {"middle-name-cut", table(a + ArchiveWriter::NameEntry(200, "b\\b.txt") + b)},
      {"name-longest", table(a + b + ArchiveWriter::NameEntry(std::string(300, 'n')))},
      {"empty-table", table("")},
      {"many-names-huge-count", table(a + b + ArchiveWriter::NameEntry("c.txt"), 0x7FFFFFFF)},
  };
}

std::vector<Seed> DamagedRecords() {
  const std::string data = "0123456789";
  // Where OneRecord puts the data after a name of `length` bytes.
  auto dataAfter = [](size_t length) { return static_cast<uint32_t>(24 + 36 + 2 + length); };
  return {
      {"data-offset-past-end", OneRecord(0xFFFFFFF0u, 4, "far.txt")},
      {"data-size-past-end", OneRecord(dataAfter(8), 1000, "long.txt", data)},
      {"data-size-2-gib", OneRecord(dataAfter(11), 0x80000000u, "two-gib.txt", data)},
      {"data-size-4-gib-less-1", OneRecord(dataAfter(12), 0xFFFFFFFFu, "four-gib.txt", data)},
      {"data-on-header", OneRecord(0, 24, "header.bin")},
      // Three names but one record: the reader runs into the name table and
      // then off the end of the archive.
      {"records-past-end",
       Header(3, 24 + 36) + ArchiveWriter::Record(24, 4) + ArchiveWriter::NameEntry("one") +
           ArchiveWriter::NameEntry("two") + ArchiveWriter::NameEntry("three")},
  };
}

std::vector<Seed> HostileNames() {
  return {
      {"parent-level",
       Archive({{"..\\escape.txt", "out"}, {"kept.txt", "in"}, {"a\\..\\..\\b.txt", "out"}})},
      {"parent-level-slash", Archive({{"../escape.txt", "out"}, {"a/../../b.txt", "out"}})},
      {"parent-level-alone", Archive({{"..", "dots"}, {"..\\", "dots"}, {"...", "three dots"}})},
      {"rooted-names", Archive({{"\\etc\\x.txt", "r"}, {"/etc/y.txt", "r"}, {"C:\\z.txt", "r"}})},
      {"dot-levels", Archive({{".\\a.txt", "dot"}, {"a\\.\\b.txt", "dot"}})},
      {"name-is-archive", Archive({{"hostile.arc", "replaced"}})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  std::vector<Seed> seeds;
  for (auto group : {SoundArchives(), DamagedHeaders(), DamagedNameTables(), DamagedRecords(),
                     HostileNames()}) {
    seeds.insert(seeds.end(), group.begin(), group.end());
  }
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / (name + ".arc"), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
