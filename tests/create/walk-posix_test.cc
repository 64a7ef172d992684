// The walk of a tree on disk while someone who may write in it changes it:
// each change is made at a fixed step (after a folder is listed, or after
// the walk and before the files are read), so that no outcome hangs on
// timing. Whatever the change, the archive holds only what the walk saw
// below the top, never a file outside it, and a file that became a fifo
// never makes the run wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "create/engine.h"
#include "create/plan.h"
#include "create/system_archive_output.h"
#include "create/system_input_tree.h"
#include "format/archive.h"
#include "support/collecting_sink.h"
#include "support/special_files.h"
#include "support/temp_folder.h"

namespace btdx::create {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFileForTest;
namespace fs = std::filesystem;

struct Told final : Observer {
  std::vector<std::string> refused, passedOver;
  size_t stored = 0;
  size_t stopAfter = SIZE_MAX;  // entries stored before ShouldStop says yes
  void EntryStored(const PlanEntry&, uint32_t) override { ++stored; }
  void FileRefused(const std::string& path, const std::string& reason) override {
    refused.push_back(path + ": " + reason);
  }
  void PassedOver(const std::string& path, const std::string& why) override {
    passedOver.push_back(path + ": " + why);
  }
  bool ShouldStop() override { return stored >= stopAfter; }
};

std::optional<std::string> AsIs(std::string_view level) { return std::string(level); }

// A file's bytes as a failure shows them: a large file by its size and its
// first bytes.
std::string Shown(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return std::to_string(bytes.size()) + " bytes: " + bytes.substr(0, 16) + "...";
}

// The system's tree, with a change made right after a folder is listed.
class ChangedAfterListing final : public InputTree {
 public:
  ChangedAfterListing(const fs::path& top, std::string folder, std::function<void()> change)
      : tree_(top), folder_(std::move(folder)), change_(std::move(change)) {}
  Result<Node> Stat(const std::string& path) const override { return tree_.Stat(path); }
  Result<Listing> ListNodes(const std::string& folder) const override {
    Result<Listing> listing = tree_.ListNodes(folder);
    if (folder == folder_) change_();
    return listing;
  }
  Result<std::unique_ptr<InputFile>> Open(const TreeFile& file) const override {
    return tree_.Open(file);
  }

 private:
  SystemInputTree tree_;
  std::string folder_;
  std::function<void()> change_;
};

class WalkTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(Tree() / "z");
    fs::create_directories(folder_ / "secret");
    WriteWholeFileForTest(Tree() / "a_big.bin", std::string(3 << 20, 'b'));
    WriteWholeFileForTest(Tree() / "z_small.txt", "small");
    WriteWholeFileForTest(Tree() / "z/inner.txt", "inner");
    WriteWholeFileForTest(folder_ / "secret/inner.txt", "SECRET");
    WriteWholeFileForTest(folder_ / "secret/z_small.txt", "SECRET");
  }
  fs::path Tree() const { return folder_ / "tree"; }

  // The folder z moved away, a link to the folder outside in its place.
  void SwapFolderForLink() const {
    fs::rename(Tree() / "z", folder_ / "z-away");
    fs::create_directory_symlink("../secret", Tree() / "z");
  }

  // The stored names and bytes of the archive that `tree` gives, or
  // nothing when none is written.
  struct Outcome {
    Summary::Outcome outcome = Summary::Outcome::kFailed;
    std::map<std::string, std::string> entries;
  };
  Outcome Write(const FileList& files, const InputTree& tree, unsigned workers, Told& told) {
    FileList copy;
    for (const PlanEntry& entry : files.files) copy.files.push_back(entry);
    const Plan plan = PlanCreate(std::move(copy));
    const fs::path out = folder_ / "out";
    fs::create_directories(out);
    Result<SystemArchiveOutput> output = SystemArchiveOutput::Create(out);
    EXPECT_TRUE(output.ok()) << (output ? "" : output.error().message);
    Outcome outcome;
    if (!output) return outcome;
    outcome.outcome = WriteArchive(plan, &tree, nullptr, Options{6, false, workers}, output.value(), told).outcome;
    if (outcome.outcome != Summary::Outcome::kWritten) return outcome;
    EXPECT_TRUE(output->Commit("made.arc").ok());
    Result<format::Archive> archive = format::Archive::Open(out / "made.arc");
    EXPECT_TRUE(archive.ok());
    if (!archive) return outcome;
    for (uint32_t i = 0; i < archive->entryCount(); ++i) {
      testing::CollectingSink sink;
      EXPECT_TRUE(archive->Read(archive->entry(i), sink).ok());
      outcome.entries[std::string(archive->entry(i).name)] = Shown(sink.bytes());
    }
    return outcome;
  }

  TempFolder folder_;
};

// What stands at a path of the plan changes between the walk and the
// reading of the files.
struct ChangeCase {
  std::string title;
  std::function<void(const WalkTest&, const fs::path& tree)> change;
  unsigned workers;
  size_t stopAfter;  // SIZE_MAX: no stop asked
  Summary::Outcome outcome;
  std::vector<std::string> refused;
  std::map<std::string, std::string> entries;  // when written
};

TEST_F(WalkTest, AFileChangedAfterTheWalkIsReadOnlyWhileItIsTheFileTheWalkSaw) {
  const std::map<std::string, std::string> asSeen = {
      {"a_big.bin", Shown(std::string(3 << 20, 'b'))}, {"z\\inner.txt", "inner"}, {"z_small.txt", "small"}};
  const auto replaceSmall = [](const fs::path& tree, const std::function<void(const fs::path&)>& put) {
    fs::remove(tree / "z_small.txt");
    put(tree / "z_small.txt");
  };
  const std::vector<ChangeCase> cases = {
      // The folder is read from where the walk found it, never through the link.
      {"AFolderSwappedForALinkToAFolderOutside",
       [](const WalkTest& test, const fs::path&) { test.SwapFolderForLink(); }, 2, SIZE_MAX,
       Summary::Outcome::kWritten, {}, asSeen},
      {"AFileSwappedForAFifo",
       [&](const WalkTest&, const fs::path& tree) {
         replaceSmall(tree, [](const fs::path& at) { ASSERT_TRUE(testing::MakeFifo(at)); });
       },
       2, SIZE_MAX, Summary::Outcome::kRefused,
       {"z_small.txt: cannot open: no longer a regular file: a fifo, a socket, a device or a folder "
        "stands there now"},
       {}},
      // A stop asked while the fifo is opened ends the run: nothing waits for a writer.
      {"AFileSwappedForAFifoWhileAStopIsAsked",
       [&](const WalkTest&, const fs::path& tree) {
         replaceSmall(tree, [](const fs::path& at) { ASSERT_TRUE(testing::MakeFifo(at)); });
       },
       1, 1, Summary::Outcome::kStopped, {}, {}},
      {"AFileSwappedForALinkToAFileOutside",
       [&](const WalkTest&, const fs::path& tree) {
         replaceSmall(tree, [](const fs::path& at) { fs::create_symlink("../secret/z_small.txt", at); });
       },
       2, SIZE_MAX, Summary::Outcome::kRefused,
       {"z_small.txt: cannot open: another file stands there now than the one listed"}, {}},
      {"AFileReplacedByAnotherOfTheSameSize",
       [&](const WalkTest&, const fs::path& tree) {
         WriteWholeFileForTest(tree / "other", "OTHER");
         fs::rename(tree / "other", tree / "z_small.txt");
       },
       1, SIZE_MAX, Summary::Outcome::kRefused,
       {"z_small.txt: cannot open: another file stands there now than the one listed"}, {}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Tree());
    fs::remove_all(folder_ / "z-away");
    fs::remove_all(folder_ / "out");
    SetUp();
    const SystemInputTree tree(Tree());
    Told told;
    CollectOptions options;
    options.encode = AsIs;
    const FileList files = CollectFiles({"."}, tree, options, told);
    ASSERT_FALSE(files.refused);
    ASSERT_EQ(files.files.size(), 3u);
    c.change(*this, Tree());
    told.stopAfter = c.stopAfter;
    const Outcome outcome = Write(files, tree, c.workers, told);
    EXPECT_EQ(outcome.outcome, c.outcome);
    EXPECT_EQ(told.refused, c.refused);
    EXPECT_EQ(outcome.entries, c.entries);
  }
}

// A folder that the walk found becomes a link before the walk lists it:
// passed over, never followed, nor any folder below it.
TEST_F(WalkTest, AFolderSwappedForALinkBeforeItIsListedIsPassedOver) {
  Told told;
  fs::create_directories(Tree() / "z/deeper");
  WriteWholeFileForTest(Tree() / "z/deeper/file.txt", "deeper");
  fs::create_directories(folder_ / "secret/deeper");
  WriteWholeFileForTest(folder_ / "secret/deeper/file.txt", "SECRET");
  const ChangedAfterListing tree(Tree(), "", [this] { SwapFolderForLink(); });
  CollectOptions options;
  options.encode = AsIs;
  const FileList files = CollectFiles({"."}, tree, options, told);
  EXPECT_FALSE(files.refused);
  std::vector<std::string> names;
  for (const PlanEntry& entry : files.files) names.emplace_back(entry.storedName);
  EXPECT_EQ(names, (std::vector<std::string>{"a_big.bin", "z_small.txt"}));
  EXPECT_EQ(told.passedOver, std::vector<std::string>{"z: a link to a folder now, not followed"});
}

}  // namespace
}  // namespace btdx::create
