// The extraction engine on a tree in memory: what it writes, what it
// refuses and why, in record order whatever the number of workers, and the
// faults of a real disk staged without one.
#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/archive_names.h"
#include "format/memory_source.h"
#include "support/archive_writer.h"
#include "support/fake_output_tree.h"

namespace btdx::extract {
namespace {

using testing::ArchiveWriter;
using testing::FakeOutputTree;
using testing::StoredFile;

std::string_view Exact(std::string_view level, std::string&) { return level; }
constexpr format::PathRules kRules{&Exact, &format::PathRules::ParentLevelOnly, '/'};

// What the engine told, in the order it told it.
class Recorder final : public Observer {
 public:
  void EntryWritten(const format::Entry& entry, std::string_view path) override {
    events.push_back(std::to_string(entry.number()) + " written " + std::string(path));
  }
  void EntryRefused(const format::Entry& entry, const Refusal& refusal) override {
    events.push_back(std::to_string(entry.number()) + " refused " + refusal.reason);
    causes.push_back(refusal.cause);
  }
  void Progress(const extract::Progress& progress) override { last = progress; }
  bool ShouldStop() override { return false; }
  bool WantsPaths() const override { return true; }

  std::vector<std::string> events;
  std::vector<std::string> causes;
  extract::Progress last;
};

class ExtractorTest : public ::testing::Test {
 protected:
  struct Run {
    Summary summary;
    std::vector<std::string> events;
    std::vector<std::string> causes;
  };

  Run Extract(const std::vector<StoredFile>& files, FakeOutputTree& tree, Options options = {}) {
    // The archive in memory too: nothing of the run touches a disk.
    Result<format::Archive> archive =
        format::Archive::Open(std::make_unique<format::MemorySource>(ArchiveWriter(files).Bytes()));
    EXPECT_TRUE(archive.ok());
    const format::ArchiveNames names(archive.value());
    const Plan plan = PlanExtraction(names, {}, kRules);
    Recorder recorder;
    const Summary summary = extract::Extract(archive.value(), plan, tree.Top(), options, recorder);
    EXPECT_EQ(recorder.last.bytesDone, recorder.last.bytesTotal);
    EXPECT_EQ(tree.Pending(), 0u) << "a file left pending";
    return {summary, recorder.events, recorder.causes};
  }

  std::string File(const FakeOutputTree& tree, const std::string& path) {
    const auto nodes = tree.Nodes();
    const auto found = nodes.find(path);
    if (found == nodes.end() || found->second.kind != FakeOutputTree::Kind::kFile) return "(none)";
    return found->second.bytes;
  }
};

TEST_F(ExtractorTest, ReportsInRecordOrderWithAnyNumberOfWorkers) {
  const std::vector<StoredFile> files = {
      {"a\\1.txt", "one"}, {"..\\x", "evil"}, {"b", "file"}, {"b\\2.txt", "two", true},
      {"a\\1.txt", "one again"}, {"c\\3.bin", std::string(70000, 'c')}, {"d.z", "packed", true}};
  const std::vector<std::string> expected = {
      "2 refused unsafe name: it leads out of the folder",
      "3 refused other entries need a folder at its path",
      "4 written b/2.txt",
      "5 written a/1.txt",
      "6 written c/3.bin",
      "7 written d.z",
  };
  for (const unsigned workers : {1u, 2u, 5u}) {
    FakeOutputTree tree;
    Options options;
    options.workers = workers;
    options.runFiles = 1;  // each file its own run: the workers interleave
    const Run run = Extract(files, tree, options);
    EXPECT_EQ(run.events, expected) << workers;
    EXPECT_EQ(run.summary.written, 4u);
    EXPECT_EQ(run.summary.refused, 2u);
    EXPECT_EQ(File(tree, "a/1.txt"), "one again");
    EXPECT_EQ(File(tree, "b/2.txt"), "two");
    EXPECT_EQ(File(tree, "c/3.bin"), std::string(70000, 'c'));
  }
}

TEST_F(ExtractorTest, FaultsOfTheTreeRefuseTheirEntriesAndLeaveNoFile) {
  const std::vector<StoredFile> files = {
      {"keep\\a.txt", "a"}, {"locked\\b.txt", "b"}, {"link\\c.txt", "c"}, {"link\\d\\e.txt", "e"},
      {"late.txt", "late"}};
  FakeOutputTree tree;
  tree.RefuseFilesIn("locked");
  tree.Put("link", {FakeOutputTree::Kind::kLink, {}});
  const Run run = Extract(files, tree);
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            "1 written keep/a.txt",
                            "2 refused cannot write: Permission denied",
                            "3 refused the folder level link is a link",
                            "4 refused the folder level link is a link",
                            "5 written late.txt",
                        }));
  // The causes leave out what is the entry's own, so that a report can
  // tell each once.
  EXPECT_EQ(run.causes, (std::vector<std::string>{"cannot write: Permission denied",
                                                  "a folder level is a link", "a folder level is a link"}));
  EXPECT_EQ(File(tree, "locked/b.txt"), "(none)");
  EXPECT_EQ(run.summary.refused, 3u);
  EXPECT_FALSE(run.summary.diskFull);
}

TEST_F(ExtractorTest, AFullDiskEndsTheExtractionAndLeavesTheRestUntried) {
  // The first entry fits, the second does not, and the later ones (40
  // bytes) would all fit after the first. With one worker nothing
  // after it is tried; with more, what the others had begun is told in
  // record order and the rest is counted as untried, each picked entry
  // once, whichever worker met the full disk first.
  std::vector<StoredFile> files = {{"small.txt", "fits"}, {"big.bin", std::string(5000, 'x')}};
  for (int i = 0; i < 40; ++i) files.push_back({"later\\" + std::to_string(i) + ".txt", "l"});
  const std::string noSpace = "2 refused cannot write: No space left on device";
  for (const unsigned workers : {1u, 2u, 5u}) {
    SCOPED_TRACE(workers);
    FakeOutputTree tree;
    tree.LimitSpace(100);
    Options options;
    options.workers = workers;
    options.runFiles = 1;
    const Run run = Extract(files, tree, options);
    EXPECT_TRUE(run.summary.diskFull);
    EXPECT_FALSE(run.summary.stopped);
    EXPECT_EQ(File(tree, "big.bin"), "(none)");
    EXPECT_EQ(run.events.size() + run.summary.untried, files.size());
    EXPECT_EQ(run.summary.written + run.summary.refused + run.summary.untried, files.size());
    if (workers == 1) {
      EXPECT_EQ(run.events, (std::vector<std::string>{"1 written small.txt", noSpace}));
      EXPECT_EQ(run.summary.untried, 40u);
      continue;
    }
    // Told in record order, the full disk among them.
    std::vector<uint32_t> numbers;
    for (const std::string& event : run.events) numbers.push_back(static_cast<uint32_t>(std::stoul(event)));
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_NE(std::find(run.events.begin(), run.events.end(), noSpace), run.events.end());
  }
}

TEST_F(ExtractorTest, ALargeStoredEntryIsCopiedWholeByOneWorker) {
  // Writers of one file take turns at its lock, so a large entry is one
  // copy, while the other workers go on with the next files.
  std::string large;
  for (int i = 0; i < (1 << 20); ++i) large += static_cast<char>('a' + i % 251 % 26);
  FakeOutputTree tree;
  Options options;
  options.workers = 3;
  const Run run = Extract({{"large.bin", large}, {"small.txt", "s"}}, tree, options);
  EXPECT_EQ(run.events, (std::vector<std::string>{"1 written large.bin", "2 written small.txt"}));
  EXPECT_EQ(File(tree, "large.bin"), large);
  EXPECT_EQ(tree.CopiesAsked(), 1u);
}

TEST_F(ExtractorTest, KeepPassesOverWhatStandsAndADamagedEntryWritesNothing) {
  FakeOutputTree tree;
  tree.Put("old.txt", {FakeOutputTree::Kind::kFile, "old"});
  Options options;
  options.keep = true;
  testing::RecordClaims claims;
  claims.size = 99;  // the stream inflates to fewer bytes than claimed
  const Run run = Extract({{"old.txt", "new"}, {"bad.z", "short", true, claims}, {"new.txt", "n"}}, tree, options);
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_TRUE(run.events[0].starts_with("2 refused inflates to")) << run.events[0];
  EXPECT_EQ(run.events[1], "3 written new.txt");
  EXPECT_EQ(run.summary.kept, 1u);
  EXPECT_EQ(File(tree, "old.txt"), "old");
  EXPECT_EQ(File(tree, "bad.z"), "(none)");
}

}  // namespace
}  // namespace btdx::extract
