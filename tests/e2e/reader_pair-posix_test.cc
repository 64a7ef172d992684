// btdx-unpack and btdx extract held to the same tree on archives of hostile
// names made from fixed seeds (fuzz_reader_pair makes them from its input),
// the differences by design being the only exceptions; and the comparison
// itself held to a table of trees, so that it is seen to find a difference
// that no exception covers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/unpack_archive.h"
#include "reader_pair.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx::fuzzing {
namespace {

namespace fs = std::filesystem;
using testing::Tree;

constexpr uint32_t kBlocks = 6;
constexpr uint32_t kSeedsPerBlock = 40;
constexpr size_t kChoicesPerArchive = 1024;

// The unpacker of this program, in a child that keeps its listing and its
// notices off the test's output.
void UnpackInChild(const fs::path& archive) {
  const testing::ChildResult result =
      testing::RunInChild([&] { UnpackArchive(Text(archive.string())); });
  EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
}

class ReaderPairTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ReaderPairTest, LeaveOneTreeButForTheDifferencesByDesign) {
  const testing::TempFolder folder;
  ReaderPair pair(folder.Path());
  for (uint32_t seed = GetParam() * kSeedsPerBlock; seed < (GetParam() + 1) * kSeedsPerBlock;
       ++seed) {
    const std::vector<uint8_t> choices = SeededChoices(seed, kChoicesPerArchive);
    const PairOutcome outcome = pair.Run(choices, UnpackInChild);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{})
        << "seed " << seed << ", records:\n"
        << DescribeRecords(MakeHostileNamesArchive(choices).records);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReaderPairTest, ::testing::Range(0u, kBlocks));

// A row that no seed needs is no longer a difference, or no longer made by
// the generator: either way the table or the generator must change.
TEST(ReaderPairSeedsTest, MeetEveryDifferenceByDesign) {
  const testing::TempFolder folder;
  ReaderPair pair(folder.Path());
  std::set<std::string_view> met;
  for (uint32_t seed = 0; seed < kBlocks * kSeedsPerBlock &&
                          met.size() < DifferencesByDesign().size();
       ++seed) {
    const PairOutcome outcome = pair.Run(SeededChoices(seed, kChoicesPerArchive), UnpackInChild);
    met.insert(outcome.excused.begin(), outcome.excused.end());
  }
  for (const DifferenceByDesign& difference : DifferencesByDesign()) {
    EXPECT_TRUE(met.contains(difference.name)) << difference.name;
  }
}

// Records for the comparison: an archive of 1,000 bytes.
constexpr uint64_t kArchiveSize = 1000;
RecordFacts Stored(std::string name) { return {std::move(name), 60, 0, 3}; }
RecordFacts Packed(std::string name) { return {std::move(name), 60, 5, 3}; }
RecordFacts PastTheEnd(std::string name) { return {std::move(name), 998, 0, 3}; }

TEST(ReaderPairCompareTest, FindsWhatNoDifferenceByDesignCovers) {
  struct Case {
    const char* title;
    std::vector<RecordFacts> records;
    Tree unpacked;
    Tree extracted;
    std::vector<std::string> faults;
    std::set<std::string_view> excused;
  };
  const Tree kFile = {{"f", "abc"}};
  constexpr std::string_view kNamesFolder = "a name that ends in a \".\" level or in two separators";
  const std::vector<Case> cases = {
      {"alike trees", {Stored("d\\f")}, {{"d/", ""}, {"d/f", "abc"}},
       {{"d/", ""}, {"d/f", "abc"}}, {}, {}},
      {"other bytes", {Stored("d/f")}, {{"d/", ""}, {"d/f", "abc"}},
       {{"d/", ""}, {"d/f", "abd"}},
       {"d/f: btdx-unpack left a file of 3 bytes, btdx extract a file of 3 bytes (other bytes)"},
       {}},
      {"a packed entry owns the path", {Stored("f"), Packed("f")}, {{"f", "x\x9c"}}, kFile, {},
       {"a packed entry"}},
      {"a packed entry superseded by a stored one", {Packed("f"), Stored("f")}, {{"f", "x\x9c"}},
       kFile, {"f: btdx-unpack left a file of 2 bytes, btdx extract a file of 3 bytes"}, {}},
      {"data past the end covers the file, not its folder", {PastTheEnd("d\\f")},
       {{"d/", ""}, {"d/f", "ab"}}, {},
       {"d/: btdx-unpack left a folder, btdx extract nothing"},
       {"data past the end of the archive"}},
      {"a file before a folder covers all below it", {Stored("a"), Stored("a/b\\c")},
       {{"a", "abc"}}, {{"a/", ""}, {"a/b/", ""}, {"a/b/c", "abc"}}, {},
       {"a file and a folder at one path, the file first"}},
      {"a folder before a file covers nothing", {Stored("a/b"), Stored("a")},
       {{"a/", ""}, {"a/b", "abc"}}, {{"a", "abc"}},
       {"a: btdx-unpack left nothing, btdx extract a file of 3 bytes",
        "a/: btdx-unpack left a folder, btdx extract nothing",
        "a/b: btdx-unpack left a file of 3 bytes, btdx extract nothing"},
       {}},
      {"a last level \".\"", {Stored("a\\.")}, {{"a/", ""}}, {{"a", "abc"}}, {},
       {kNamesFolder}},
      {"two separators at the end", {Stored("a"), Stored("a\\/")}, {{"a", "ab"}}, {{"a", "abc"}},
       {}, {kNamesFolder}},
      {"one separator at the end", {Stored("a\\")}, {{"a/", ""}}, {{"a", "abc"}},
       {"a: btdx-unpack left nothing, btdx extract a file of 3 bytes",
        "a/: btdx-unpack left a folder, btdx extract nothing"},
       {}},
      {"a \".\" level inside a name", {Stored("a/./b")}, {{"a/", ""}, {"a/b", "abc"}},
       {{"a/", ""}}, {"a/b: btdx-unpack left a file of 3 bytes, btdx extract nothing"}, {}},
      {"the archive's own name", {Stored("hostile.arc\\x")}, {},
       {{"hostile.arc/", ""}, {"hostile.arc/x", "abc"}}, {}, {"the archive's own name"}},
      {"a name that leaves the folder is no path", {Stored("..\\hostile.arc")}, {},
       {{"hostile.arc", "abc"}},
       {"hostile.arc: btdx-unpack left nothing, btdx extract a file of 3 bytes"}, {}},
      {"a name cut by a NUL", {Packed(std::string("x\0a", 3))}, {{"x", "x\x9c"}}, {{"x", "abc"}},
       {}, {"a packed entry"}},
  };
  for (const Case& c : cases) {
    const PairOutcome outcome = CompareTrees(c.records, kArchiveSize, c.unpacked, c.extracted);
    EXPECT_EQ(outcome.faults, c.faults) << c.title;
    EXPECT_EQ(outcome.excused, c.excused) << c.title;
  }
}

}  // namespace
}  // namespace btdx::fuzzing
