// The whole-format reader against the unpacker, on every archive of the
// unpacker's catalogue that both can read the same way: records with packed
// size 0 and offsets below 4 GiB. They must agree on names, sizes and bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/size_text.h"
#include "extract/system_path_rules.h"
#include "format/archive.h"
#include "format/entry_paths.h"
#include "format/name_rules.h"
#include "support/archive_cases.h"
#include "support/child_process.h"
#include "support/collecting_sink.h"
#include "support/temp_folder.h"

namespace btdx::format {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

bool BothReadAlike(const Archive& archive) {
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    const Entry entry = archive.entry(position);
    if (entry.packed() || entry.offset >= (uint64_t{1} << 32)) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// Where the unpacker writes a stored name, below the archive's folder.
fs::path OutputPathOf(const fs::path& folder, std::string_view name) {
  fs::path path = folder;
  for (std::string_view level : NameLevels(name)) path /= std::string(level);
  return path;
}

TEST(CrossCheckTest, ReaderAndUnpackerAgreeOnNamesSizesAndBytes) {
  // The names the unpacker passes over on this system.
  const format::PathRules rules = extract::SystemPathRules(format::NameForm::kStoredBytes);
  int compared = 0;
  for (const ArchiveCase& c : ArchiveCases()) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    const fs::path path = folder / "Main.arc";
    WriteWholeFileForTest(path, c.archiveBytes);
    Result<Archive> opened = Archive::Open(path);
    if (!opened || !BothReadAlike(opened.value())) continue;
    const Archive& archive = opened.value();
    ++compared;

    const ChildResult unpacked = Unpack(path.string());
    ASSERT_TRUE(unpacked.exited);
    const std::vector<std::string> lines = Lines(unpacked.out);
    ASSERT_EQ(lines.size(), archive.entryCount()) << unpacked.out;
    std::map<std::string, uint32_t> lastOfName;  // where names repeat, the later file stays
    for (uint32_t position = 0; position < archive.entryCount(); ++position) {
      const Entry entry = archive.entry(position);
      const std::string line = std::to_string(entry.number()) + " " + std::string(entry.name) +
                               " " + FormatSizeText(entry.size).Bytes() + "\r\n";
      EXPECT_EQ(lines[position], line);
      if (CheckName(entry.name, entry.name, rules) == NameFault::kNone) {
        lastOfName[OutputPathOf(folder.Path(), entry.name).string()] = position;
      }
    }
    for (const auto& [written, position] : lastOfName) {
      const Entry entry = archive.entry(position);
      CollectingSink sink;
      const Status read = archive.Read(entry, sink);
      ASSERT_TRUE(read.ok()) << entry.name << ": " << read.error().message;
      EXPECT_EQ(sink.bytes().size(), entry.size) << entry.name;
      EXPECT_EQ(sink.bytes(), ReadWholeFile(written)) << entry.name;
    }
  }
  // The filter must leave most of the catalogue's readable archives in.
  EXPECT_GE(compared, 10);
}

}  // namespace
}  // namespace btdx::format
