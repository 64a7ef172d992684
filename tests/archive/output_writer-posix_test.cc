#include "archive/output_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace btdx {
namespace {

// A disk of directories only: a file can be written when its folder exists.
class FakeDisk : public OutputDisk {
 public:
  explicit FakeDisk(std::set<std::string> directories) : directories_(std::move(directories)) {}

  bool MakeDirectory(const Text& path) override {
    calls.push_back("mkdir " + path.Bytes());
    const std::string parent = Parent(path.Bytes());
    if (directories_.count(path.Bytes()) || !directories_.count(parent)) return false;
    directories_.insert(path.Bytes());
    return true;
  }

  WriteResult WriteFile(const Text& path, const FileData& data) override {
    calls.push_back("write " + path.Bytes() + " " + std::to_string(data.count));
    if (directories_.count(Parent(path.Bytes()))) return {};
    return {WriteOutcome::kNotCreated, "no folder for attempt " + std::to_string(++failures_)};
  }

  std::vector<std::string> calls;

 private:
  // The folder part, with "a//b" standing in a folder "a/" that is "a".
  static std::string Parent(std::string path) {
    path = path.substr(0, path.rfind('/'));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  std::set<std::string> directories_;
  int failures_ = 0;
};

// 1 when the file was written, 0 otherwise.
int32_t Written(const WriteResult& result) {
  return result.outcome == WriteOutcome::kWritten ? 1 : 0;
}

using Calls = std::vector<std::string>;

TEST(OutputWriterTest, CreatesTheMissingLevelsInOrderThenWrites) {
  FakeDisk disk({"", "/work", "/work/data"});
  const WriteResult result =
      WriteFileWithDirectories("/work/data/docs/guide/intro.txt", {-1, 5}, disk);
  EXPECT_EQ(result.outcome, WriteOutcome::kWritten);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(disk.calls, (Calls{"write /work/data/docs/guide/intro.txt 5",
                               "mkdir /work", "mkdir /work/data", "mkdir /work/data/docs",
                               "mkdir /work/data/docs/guide",
                               "write /work/data/docs/guide/intro.txt 5"}));
}

TEST(OutputWriterTest, AFolderThatExistsNeedsNoDirectoryCalls) {
  FakeDisk disk({"", "/work"});
  EXPECT_EQ(Written(WriteFileWithDirectories("/work/a.txt", {-1, 1}, disk)), 1);
  EXPECT_EQ(disk.calls, (Calls{"write /work/a.txt 1"}));
}

TEST(OutputWriterTest, OddPaths) {
  struct Case { const char* path; Calls calls; int32_t result; };
  for (const Case& c : std::vector<Case>{
           // A doubled separator: the empty level asks for the previous path
           // with a separator appended, and the file path keeps both.
           {"./a//b", {"write ./a//b 0", "mkdir ./a", "mkdir ./a/", "write ./a//b 0"}, 1},
           // A trailing separator writes a file named like the last level.
           {"./d/f/", {"write ./d/f 0", "mkdir ./d", "write ./d/f 0"}, 1},
           {"/x", {"write /x 0"}, 1},
           {"x", {"write /x 0"}, 1},   // a lone piece is taken from the root
           {"", {}, 0},
           {"./missing/../f", {"write ./missing/../f 0", "mkdir ./missing", "mkdir ./missing/..",
                               "write ./missing/../f 0"}, 1},
       }) {
    FakeDisk disk({"", "."});
    EXPECT_EQ(Written(WriteFileWithDirectories(c.path, {-1, 0}, disk)), c.result) << c.path;
    EXPECT_EQ(disk.calls, c.calls) << c.path;
  }
}

TEST(OutputWriterTest, AFileThatCannotBeCreatedGivesTheReasonOfTheLastAttempt) {
  FakeDisk disk({});  // not even the root: every level fails
  const WriteResult result = WriteFileWithDirectories("/a/f", {-1, 0}, disk);
  EXPECT_EQ(result.outcome, WriteOutcome::kNotCreated);
  EXPECT_EQ(result.reason, "no folder for attempt 2");
  EXPECT_EQ(disk.calls, (Calls{"write /a/f 0", "mkdir /a", "write /a/f 0"}));
}

}  // namespace
}  // namespace btdx
