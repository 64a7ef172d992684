// The archives that create, update and delete write on a fixed tree, held
// to digests recorded from an earlier build: a change inside the writer
// that alters a single byte of what it writes (the layout, the order of
// entries, the deflated chunks, the name table) fails here, however sound
// the archive still reads.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "support/in_process.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::WriteWholeFileForTest;

// Text that deflates like prose, the same for every run.
std::string Prose(size_t size, uint32_t seed) {
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += std::to_string(seed >> 20) + ((seed & 15) == 0 ? ".\n" : " ");
  }
  text.resize(size);
  return text;
}

// Bytes that do not deflate.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525 + 1013904223;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// The archive's length and CRC-32, as the table below records them.
std::string DigestOf(const fs::path& path) {
  const std::string bytes = ReadWholeFile(path);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%08lx", bytes.size(), static_cast<unsigned long>(crc));
  return text;
}

class ArchiveDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("readme.txt", Prose(3000, 1));
    Put("empty.txt", "");
    Put("docs/guide.txt", Prose(40000, 2));
    Put("docs/notes/todo.txt", "buy milk\r\n");
    // Larger than a chunk: deflated in several pieces, or copied in place
    // when stored.
    Put("docs/long story.txt", Prose(2621440 + 17, 3));
    Put("data/noise.bin", Noise(300000, 4));
    Put("data/big noise.bin", Noise(1572864 + 5, 5));
    Put("data/numbers.bin", std::string("\x01\x02\x03\x04\x00\x00\x00\x08", 8));
  }
  void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories((Tree() / path).parent_path());
    WriteWholeFileForTest(Tree() / path, bytes);
  }
  fs::path Tree() const { return folder_ / "tree"; }
  std::string Archive() const { return (folder_ / "made.arc").string(); }

  // Runs btdx and gives the digest of the archive it leaves.
  std::string Run(std::vector<std::string> arguments) {
    const testing::CommandOutcome outcome = testing::RunInProcess(arguments);
    EXPECT_EQ(outcome.exitCode, kDone) << outcome.err;
    return DigestOf(Archive());
  }
  std::string Create(const std::vector<std::string>& options) {
    fs::remove(Archive());
    std::vector<std::string> arguments{"create", "-q", "-C", Tree().string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {Archive(), "."});
    return Run(arguments);
  }

  testing::TempFolder folder_;
};

TEST_F(ArchiveDigestTest, CreateWritesTheRecordedBytesForEachSetting) {
  struct Case {
    const char* title;
    std::vector<std::string> options;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"the default level, one worker", {"-j", "1"}, "2999994:743d65a9"},
      {"the default level, three workers", {"-j", "3"}, "2999994:743d65a9"},
      {"stored", {"--store", "-j", "2"}, "4537791:f3ee62db"},
      {"level 1", {"--level", "1", "-j", "2"}, "3167839:df00fe7b"},
      {"level 9, the noise kept as it is", {"--level", "9", "--store-matching", "*.bin", "-j", "2"}, "2996765:401a8150"},
      {"level 0", {"--level", "0", "-j", "1"}, "4537791:f3ee62db"},
      {"names in UTF-8, a folder left out", {"--names", "utf-8", "--exclude", "data", "-j", "2"}, "1126955:daf5d30f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Create(c.options), c.digest) << c.title;
}

TEST_F(ArchiveDigestTest, UpdateAndDeleteWriteTheRecordedBytes) {
  EXPECT_EQ(Create({"-j", "2"}), "2999994:743d65a9");
  // One file replaced, one added; the rest carried over as stored.
  Put("docs/guide.txt", Prose(41000, 6));
  Put("docs/added.txt", Prose(5000, 7));
  EXPECT_EQ(Run({"update", "-q", "-j", "2", "-C", Tree().string(), Archive(), "."}), "3002851:bdd22064")
      << "update";
  EXPECT_EQ(Run({"delete", "-q", Archive(), "docs/long story.txt", "data/noise.bin"}), "1595443:4854999e")
      << "delete";
  // A stored archive, updated packed and then emptied of all but one entry.
  EXPECT_EQ(Create({"--store", "-j", "1"}), "4543843:10a8e392");
  Put("readme.txt", Prose(2999, 8));
  EXPECT_EQ(Run({"update", "-q", "-j", "3", "-C", Tree().string(), Archive(), "readme.txt"}), "4542276:d3251499")
      << "update of a stored archive";
  EXPECT_EQ(Run({"delete", "-q", Archive(), "docs/*", "data/*", "empty.txt"}), "1505:7ba4e567") << "delete of folders";
}

}  // namespace
}  // namespace btdx::cli
