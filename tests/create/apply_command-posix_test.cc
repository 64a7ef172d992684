// btdx apply in process, with the write folder laid out by hand as its
// documented layout says: an interruption at any point leaves the archive
// as it was, and nothing beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/apply_command.h"
#include "cli/exit_code.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::cli {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ApplyCommandTest, AnInterruptionAtAnyPointLeavesTheArchiveAsItWas) {
  TempFolder folder;
  const fs::path archive = fs::absolute(folder / "a.arc");
  ArchiveWriter({{"keep.txt", std::string(400000, 'k'), true}, {"a.txt", "alpha"}, {"gone.txt", "gone"}})
      .WriteTo(archive);
  const std::string before = ReadWholeFile(archive);
  // An edit and a removal: both are done on a copy.
  fs::create_directories(folder / "w/files");
  WriteWholeFileForTest(folder / "w/files/a.txt", std::string(300000, 'A'));
  WriteWholeFileForTest(folder / "w/removed", "gone.txt\n");
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  WriteWholeFileForTest(folder / "w/archives", std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                                                   "." + std::to_string(st.st_mtim.tv_nsec) + " " + archive.string() +
                                                   "\n");
  ApplyOptions options;
  options.writeFolder = (folder / "w").string();
  options.quiet = true;
  const SteadyClock clock;
  bool done = false;
  int interrupted = 0;
  for (int allowed = 0; allowed < 10000 && !done; ++allowed) {
    SCOPED_TRACE("interrupted after " + std::to_string(allowed) + " looks");
    std::ostringstream out, err;
    Console console{out, err};
    int asked = 0;
    const int code = RunApply(options, console, {clock, [&] { return ++asked > allowed ? 2 : 0; }});
    if (code == kDone) {
      done = true;
      break;
    }
    ASSERT_EQ(code, kSignalled + 2) << err.str();
    ++interrupted;
    EXPECT_EQ(ReadWholeFile(archive), before);
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"a.arc", "w"}));
  }
  ASSERT_TRUE(done);
  // Stopped in the removal, in the update and between them before.
  EXPECT_GE(interrupted, 3);
  EXPECT_NE(ReadWholeFile(archive), before);
  EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"a.arc", "w"}));
}

}  // namespace
}  // namespace btdx::cli
