// The built btdx as a separate process: exit codes, standard output that
// carries entry bytes unchanged, and archives large enough to need 64-bit
// offsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/code_page.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;


// Text output with "\n" line ends: Windows writes "\r\n" to a text stream.
std::string Text(std::string out) {
  std::erase(out, '\r');
  return out;
}

// Every byte value, line ends of both kinds among them.
std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    bytes += "\r\n\n\r";
  }
  return bytes;
}

TEST(ProgramTest, CatPassesEntryBytesThroughUnchanged) {
  TempFolder folder;
  const std::string path = (folder / "bytes.arc").string();
  ArchiveWriter({{"stored.bin", AllBytes()}, {"packed.bin", AllBytes(), true}}).WriteTo(path);
  const ChildResult result = RunBtdx({"cat", path, "stored.bin", "packed.bin"});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(result.out == AllBytes() + AllBytes()) << "the bytes differ";
  EXPECT_EQ(result.err, "");
}

TEST(ProgramTest, ExitCodesOfEachCommand) {
  TempFolder folder;
  const std::string sound = (folder / "sound.arc").string();
  const std::string damaged = (folder / "damaged.arc").string();
  const std::string missing = (folder / "missing.arc").string();
  ArchiveWriter({{"a.txt", "a"}}).WriteTo(sound);
  ArchiveWriter({{"a.txt", "a", true, RecordClaims{{}, {}, 2}}}).WriteTo(damaged);
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"list", sound}, 0},          {{"list", damaged}, 0},          {{"list", missing}, 2},
      {{"cat", sound, "a.txt"}, 0},  {{"cat", damaged, "a.txt"}, 1},  {{"cat", sound, "b"}, 1},
      {{"verify", sound}, 0},        {{"verify", damaged}, 1},        {{"verify", missing}, 2},
      {{"--version"}, 0},            {{"list", "--help"}, 0},         {{}, 2},
  };
  for (const auto& c : cases) {
    const ChildResult result = RunBtdx(c.arguments);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments) << result.err;
    if (c.exitCode != 0) {
      EXPECT_TRUE(result.err.starts_with("btdx: ")) << result.err;
    }
  }
}

TEST(ProgramTest, EntriesPastFourGibibytesAreListedReadAndVerified) {
  TempFolder folder;
  const std::string path = (folder / "large.arc").string();
  ArchiveLayout layout;
  layout.gapBeforeData = uint64_t{5} << 30;  // a hole: little room on disk
  const ArchiveWriter writer({{"near.txt", "near"}, {"far\\packed.txt", "packed far", true}}, layout);
  writer.WriteTo(path);

  const ChildResult listed = RunBtdx({"list", "--json", path});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const nlohmann::json entries = nlohmann::json::parse(listed.out)["entries"];
  EXPECT_EQ(entries[1]["offset"], writer.DataOffsets()[1]);
  EXPECT_GT(entries[1]["offset"].get<uint64_t>(), uint64_t{5} << 30);

  const ChildResult cat = RunBtdx({"cat", path, "far/packed.txt", "near.txt"});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_EQ(cat.out, "packed farnear");
  const ChildResult verify = RunBtdx({"verify", path});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(Text(verify.out), "2 entries, 0 damaged, 0 unsafe\n");
}

TEST(ProgramTest, AnArchivePathWithNonAsciiLettersOpens) {
  TempFolder folder;
  const std::u16string name = u"caf\u00e9.arc";
  ArchiveWriter({{"inside.txt", "x"}}).WriteTo(folder.Path() / name);
  // The argument in the system code page, in which the test passes arguments
  // (UTF-8 on POSIX; a Windows ANSI code page, turned into the UTF-16 command
  // line that btdx reads).
  std::string argument;
  for (const std::string bytes : {"caf\xc3\xa9.arc", "caf\xe9.arc"}) {
    if (platform::MultiByteToWide(bytes, 0) == name) argument = bytes;
  }
  if (argument.empty()) GTEST_SKIP() << "the system code page has no e with an acute accent";
  ChildOptions options;
  options.workingFolder = folder.Path();
  const ChildResult result = RunBtdx({"list", argument}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Text(result.out), "inside.txt\n");
}

}  // namespace
}  // namespace btdx
