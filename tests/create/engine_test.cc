// The create engine on trees held in memory: what goes in, in which order,
// what is refused, and that the bytes never depend on the workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "create/engine.h"
#include "create/plan.h"
#include "format/archive.h"
#include "format/layout.h"
#include "support/archive_writer.h"
#include "support/collecting_sink.h"
#include "support/fake_archive_output.h"
#include "support/fake_input_tree.h"
#include "support/temp_folder.h"

namespace btdx::create {
namespace {

using testing::FakeArchiveOutput;
using testing::FakeInputTree;
using testing::TempFolder;
namespace fs = std::filesystem;

struct Told final : Observer {
  std::vector<std::string> stored, refused, passedOver;
  int stopAfter = -1;  // entries stored before ShouldStop says yes; -1: never
  void EntryStored(const PlanEntry& entry, uint32_t) override { stored.emplace_back(entry.storedName); }
  void FileRefused(const std::string& path, const std::string& reason) override {
    refused.push_back(path + ": " + reason);
  }
  void PassedOver(const std::string& path, const std::string& why) override {
    passedOver.push_back(path + ": " + why);
  }
  bool ShouldStop() override { return stopAfter >= 0 && static_cast<int>(stored.size()) >= stopAfter; }
};

struct Made {
  bool written = false;
  Summary::Outcome outcome = Summary::Outcome::kRefused;
  std::string bytes;  // of the archive, when written
  Told told;
};

std::optional<std::string> AsIs(std::string_view level) { return std::string(level); }

Made Make(const FakeInputTree& tree, const std::vector<std::string>& paths,
          Options settings = {}, LevelEncoder encode = AsIs, int stopAfter = -1,
          unsigned listingHelpers = 0) {
  Made made;
  made.told.stopAfter = stopAfter;
  CollectOptions options;
  options.encode = std::move(encode);
  options.listingHelpers = listingHelpers;
  FileList files = CollectFiles(paths, tree, options, made.told);
  if (files.refused) return made;
  const Plan plan = PlanCreate(std::move(files));
  FakeArchiveOutput output;
  const Summary summary = WriteArchive(plan, &tree, nullptr, settings, output, made.told);
  made.outcome = summary.outcome;
  if (summary.outcome != Summary::Outcome::kWritten) return made;
  made.bytes = output.bytes();
  made.written = true;
  return made;
}

// Each entry's name and bytes, read back with the reader.
std::vector<std::pair<std::string, std::string>> ReadBack(const std::string& bytes) {
  TempFolder folder;
  testing::WriteWholeFileForTest(folder / "back.arc", bytes);
  Result<format::Archive> archive = format::Archive::Open(folder / "back.arc");
  EXPECT_TRUE(archive.ok()) << (archive ? "" : archive.error().message);
  std::vector<std::pair<std::string, std::string>> entries;
  if (!archive) return entries;
  for (uint32_t i = 0; i < archive->entryCount(); ++i) {
    const format::Entry entry = archive->entry(i);
    testing::CollectingSink sink;
    const Status read = archive->Read(entry, sink);
    EXPECT_TRUE(read.ok()) << entry.name << ": " << (read ? "" : read.error().message);
    entries.emplace_back(std::string(entry.name), sink.bytes());
  }
  return entries;
}

std::string Text(size_t size, uint32_t seed) {
  std::string text;
  static const char* words[] = {"deflate ", "archive ", "record ", "chunk ", "name\n", "table "};
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += words[(seed >> 16) % 6];
  }
  text.resize(size);
  return text;
}

// Bytes that do not deflate, the same on every run.
std::string Noise(size_t size) {
  std::string noise(size, '\0');
  uint64_t state = 88172645463325252u;
  for (char& c : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 56);
  }
  return noise;
}

FakeInputTree Sample() {
  FakeInputTree tree;
  tree.AddText("readme.txt", "read me\n");
  tree.AddText("docs/guide.txt", Text(20000, 1));
  tree.AddText("docs/deep/er/big.txt", Text(3 * kChunkSize + 12345, 2));  // four chunks
  tree.AddText("data/empty", "");
  tree.AddText("data/noise.bin", Noise(kChunkSize + 100));
  return tree;
}

TEST(CreateEngineTest, EntriesComeInTheOrderGivenAndBelowAFolderInTheOrderOfTheirNames) {
  const Made made = Make(Sample(), {"readme.txt", "docs", "data", "readme.txt"});
  ASSERT_TRUE(made.written);
  EXPECT_EQ(made.told.stored, (std::vector<std::string>{"readme.txt", "docs\\deep\\er\\big.txt",
                                                        "docs\\guide.txt", "data\\empty",
                                                        "data\\noise.bin"}));
}

TEST(CreateEngineTest, ReadsBackByteForByte) {
  const FakeInputTree tree = Sample();
  for (const Options& settings : {Options{6, false, 1}, Options{9, false, 3}, Options{6, true, 2},
                                   Options{0, false, 2}}) {
    const Made made = Make(tree, {"."}, settings);
    ASSERT_TRUE(made.written);
    const auto back = ReadBack(made.bytes);
    ASSERT_EQ(back.size(), 5u);
    for (const auto& [name, bytes] : back) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '\\', '/');
      testing::CollectingSink ignored;
      Result<std::unique_ptr<InputFile>> file = tree.Open(path);
      ASSERT_TRUE(file.ok());
      std::string expected(bytes.size() + 1, '\0');
      expected.resize(static_cast<size_t>(file.value()->ReadAt(0, expected)));
      EXPECT_EQ(bytes, expected) << name;
    }
  }
}

TEST(CreateEngineTest, TheLayoutIsTheIssuesPackedOnlyWhenSmaller) {
  const Made made = Make(Sample(), {"."});
  ASSERT_TRUE(made.written);
  using namespace format::layout;
  const std::string& bytes = made.bytes;
  EXPECT_EQ(bytes.substr(0, 4), "BTDX");
  EXPECT_EQ(Little32(bytes.data() + kVersionAt), 1u);
  EXPECT_EQ(Little32(bytes.data() + kEntryCountAt), 5u);
  uint64_t expectedOffset = kRecordsAt + 5 * kRecordSize;
  for (uint32_t i = 0; i < 5; ++i) {
    const char* record = bytes.data() + kRecordsAt + i * kRecordSize;
    EXPECT_EQ(std::string(record, 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(record + 32, 4), std::string(4, '\0'));
    EXPECT_EQ(Little64(record + kDataOffsetAt), expectedOffset);  // no gaps
    const uint32_t packed = Little32(record + kPackedSizeAt), size = Little32(record + kSizeAt);
    if (packed != 0) {
      EXPECT_LT(packed, size);
    }
    expectedOffset += packed != 0 ? packed : size;
  }
  EXPECT_EQ(Little64(bytes.data() + kNameTableOffsetAt), expectedOffset);
  // data\empty and data\noise.bin are stored, the texts packed.
  const auto packedAt = [&](uint32_t i) {
    return Little32(bytes.data() + kRecordsAt + i * kRecordSize + kPackedSizeAt);
  };
  EXPECT_EQ(packedAt(0), 0u);  // data\empty
  EXPECT_EQ(packedAt(1), 0u);  // data\noise.bin
  EXPECT_NE(packedAt(2), 0u);
  EXPECT_NE(packedAt(3), 0u);
}

TEST(CreateEngineTest, TheSameBytesForAnyNumberOfWorkersAndAnyListingOrder) {
  const std::string one = Make(Sample(), {"."}, Options{6, false, 1}).bytes;
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(Make(Sample(), {"."}, Options{6, false, 8}).bytes, one);
  FakeInputTree backwards = Sample();
  backwards.ListBackwards();
  EXPECT_EQ(Make(backwards, {"."}, Options{6, false, 3}).bytes, one);
}

// Helpers that list folders ahead of the walk change nothing that the walk
// decides: the same archive, and the same refusals and notices in the same
// order, on a tree of many folders at several depths.
TEST(CreateEngineTest, FoldersListedAheadGiveTheSameArchiveAndMessages) {
  FakeInputTree tree;
  for (uint32_t i = 0; i < 300; ++i) {
    const std::string folder = "t/" + std::to_string(i % 7) + "/" + std::to_string(i % 13) + "/" + std::to_string(i);
    tree.AddText(folder + "/a.txt", Text(100 + i, i));
    if (i % 50 == 3) tree.AddText(folder + "/A.TXT", "same name as a.txt without regard to case");
    if (i % 40 == 5) {
      tree.Add(folder + "/pipe", {.bytes = "", .claimedSize = 0, .cannotOpen = false, .cannotRead = false,
                                  .grows = 0, .kind = NodeKind::kSpecial});
    }
  }
  const Made alone = Make(tree, {"t", "t/3"}, Options{6, false, 1});
  EXPECT_FALSE(alone.told.refused.empty());
  EXPECT_FALSE(alone.told.passedOver.empty());
  for (const unsigned helpers : {1u, 3u}) {
    const Made helped = Make(tree, {"t", "t/3"}, Options{6, false, 1}, AsIs, -1, helpers);
    EXPECT_EQ(helped.told.refused, alone.told.refused) << helpers;
    EXPECT_EQ(helped.told.passedOver, alone.told.passedOver) << helpers;
  }
  FakeInputTree fine;
  for (uint32_t i = 0; i < 300; ++i) fine.AddText(std::to_string(i % 11) + "/" + std::to_string(i) + "/f", Text(50 + i, i));
  const Made one = Make(fine, {"."}, Options{6, false, 1});
  ASSERT_TRUE(one.written);
  EXPECT_EQ(Make(fine, {"."}, Options{6, false, 1}, AsIs, -1, 3).bytes, one.bytes);
}

TEST(CreateEngineTest, ManySmallFilesGatheredIntoJobsReadBackAndGiveTheSameBytes) {
  // More files than one job gathers, and more bytes, among larger ones.
  FakeInputTree tree;
  for (uint32_t i = 0; i < 2500; ++i) {
    const size_t size = i % 500 == 7 ? 300000 + i : (i * 37) % 3000;
    tree.AddText("f/" + std::to_string(100000 + i), Text(size, i));
  }
  for (const bool store : {false, true}) {
    const Made one = Make(tree, {"."}, Options{6, store, 1});
    ASSERT_TRUE(one.written);
    EXPECT_EQ(Make(tree, {"."}, Options{6, store, 3}).bytes, one.bytes) << store;
    const auto back = ReadBack(one.bytes);
    ASSERT_EQ(back.size(), 2500u);
    for (uint32_t i = 0; i < 2500; ++i) {
      const size_t size = i % 500 == 7 ? 300000 + i : (i * 37) % 3000;
      EXPECT_EQ(back[i].first, "f\\" + std::to_string(100000 + i));
      EXPECT_EQ(back[i].second, Text(size, i)) << i;
    }
  }
}

TEST(CreateEngineTest, AFileThatCannotBeOpenedOrReadIsRefused) {
  FakeInputTree tree = Sample();
  tree.Add("locked.txt", {.bytes = "secret", .cannotOpen = true});
  tree.Add("broken.txt", {.bytes = "broken", .cannotRead = true});
  const Made made = Make(tree, {"."}, Options{6, false, 2});
  EXPECT_FALSE(made.written);
  EXPECT_EQ(made.outcome, Summary::Outcome::kRefused);
  EXPECT_EQ(made.told.refused,
            (std::vector<std::string>{"broken.txt: cannot read", "locked.txt: cannot open: Permission denied"}));
}

TEST(CreateEngineTest, AFileThatChangesSizeWhileItIsReadIsRefused) {
  for (const bool store : {false, true}) {
    for (const int64_t change : {int64_t{1}, int64_t{-1}, int64_t{-500000}}) {
      FakeInputTree tree;
      tree.Add("moving.log", {.bytes = Text(2 * kChunkSize + 7, 3), .grows = change});
      const Made made = Make(tree, {"moving.log"}, Options{6, store, 2});
      EXPECT_FALSE(made.written) << store << " " << change;
      EXPECT_EQ(made.told.refused, (std::vector<std::string>{"moving.log: changed size while it was read"}))
          << store << " " << change;
    }
  }
}

TEST(CreateEngineTest, AFileOfFourGibibytesIsRefusedBeforeAByteIsRead) {
  FakeInputTree tree;
  tree.Add("huge.bin", {.bytes = "", .claimedSize = uint64_t{1} << 32});
  tree.Add("fits.bin", {.bytes = "", .claimedSize = 10});
  const Made made = Make(tree, {"."});
  EXPECT_FALSE(made.written);
  ASSERT_EQ(made.told.refused.size(), 1u);
  EXPECT_EQ(made.told.refused[0].rfind("huge.bin: 4 GiB or more", 0), 0u) << made.told.refused[0];
}

TEST(CreateEngineTest, NamesThatDifferOnlyInCaseAreRefused) {
  FakeInputTree tree;
  tree.AddText("Docs/Guide.txt", "a");
  tree.AddText("docs/guide.TXT", "b");
  const Made made = Make(tree, {"."});
  EXPECT_FALSE(made.written);
  ASSERT_EQ(made.told.refused.size(), 1u);
  EXPECT_NE(made.told.refused[0].find("docs/guide.TXT: its stored name is that of Docs/Guide.txt"),
            std::string::npos);
}

TEST(CreateEngineTest, PathsThatLeaveTheTopAreRefused) {
  for (const std::string path : {"..", "../x", "docs/../../x", "/etc/passwd"}) {
    const Made made = Make(Sample(), {path});
    EXPECT_FALSE(made.written) << path;
    EXPECT_EQ(made.told.refused,
              (std::vector<std::string>{path + ": leaves the folder the paths are relative to"}));
  }
  EXPECT_TRUE(Make(Sample(), {"docs/../readme.txt", "./docs/./guide.txt"}).written);
}

TEST(CreateEngineTest, NamesThatTheCodePageCannotHoldOrTooLongAreRefused) {
  FakeInputTree tree;
  tree.AddText("ok.txt", "a");
  tree.AddText("bad-\xF0\x9F\x98\x80.txt", "b");
  const auto noEmoji = [](std::string_view level) -> std::optional<std::string> {
    if (level.find('\xF0') != std::string_view::npos) return std::nullopt;
    return std::string(level);
  };
  Made made = Make(tree, {"."}, {}, noEmoji);
  EXPECT_FALSE(made.written);
  EXPECT_EQ(made.told.refused.size(), 1u);

  FakeInputTree deep;
  const std::string level(250, 'n');
  std::string path = level;
  while (path.size() < format::layout::kLongestName) path += "/" + level;
  deep.AddText(path, "x");
  made = Make(deep, {"."});
  EXPECT_FALSE(made.written);
  ASSERT_EQ(made.told.refused.size(), 1u);
  EXPECT_NE(made.told.refused[0].find("longer than 65,535 bytes"), std::string::npos);
}

TEST(CreateEngineTest, SpecialFilesAndLinksToFoldersArePassedOver) {
  FakeInputTree tree;
  tree.AddText("kept.txt", "kept");
  tree.Add("pipe", {.bytes = "", .claimedSize = 0, .cannotOpen = false, .cannotRead = false, .grows = 0, .kind = NodeKind::kSpecial});
  tree.Add("elsewhere", {.bytes = "", .claimedSize = 0, .cannotOpen = false, .cannotRead = false, .grows = 0, .kind = NodeKind::kLinkToFolder});
  const Made made = Make(tree, {"."});
  ASSERT_TRUE(made.written);
  EXPECT_EQ(made.told.stored, std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(made.told.passedOver.size(), 2u);
}

TEST(CreateEngineTest, AStopRequestLeavesNoArchive) {
  const Made made = Make(Sample(), {"."}, Options{6, false, 2}, AsIs, 2);
  EXPECT_FALSE(made.written);
  EXPECT_EQ(made.outcome, Summary::Outcome::kStopped);
}

// An archive whose entry "b" is packed and damaged as `b` says, between
// sound entries, every one of them carried over by a rewrite.
struct CarriedCase {
  std::string title;
  testing::StoredFile b;
  std::string fault;  // empty: b is sound
};

void ExpectNoDamagedEntryCarriedOver(unsigned workers) {
  const std::string text = Text(5000, 3);
  const std::string stream = testing::ArchiveWriter::Deflate(text);
  const auto length = static_cast<uint32_t>(stream.size());
  const CarriedCase cases[] = {
      {"sound", {"b", text, true}, ""},
      {"broken", {"b", "no zlib stream", false, {std::nullopt, 14, 5000}}, "stream broken"},
      {"more", {"b", text, true, {std::nullopt, std::nullopt, 4999}}, "inflates to more than its size"},
      {"less", {"b", text, true, {std::nullopt, std::nullopt, 5001}}, "inflates to 5000 bytes"},
      {"left over", {"b", stream + "xy", false, {std::nullopt, length + 2, 5000}}, "2 bytes left over"},
  };
  for (const CarriedCase& c : cases) {
    std::vector<testing::StoredFile> files{{"a", "stored as is"}, c.b};
    for (int i = 0; i < 20; ++i) files.push_back({"c" + std::to_string(i), Text(3000, i), true});
    TempFolder folder;
    testing::ArchiveWriter(files).WriteTo(folder / "old.arc");
    Result<format::Archive> old = format::Archive::Open(folder / "old.arc");
    ASSERT_TRUE(old.ok());
    Result<Plan> plan = PlanDelete(old.value(), [](const format::Entry&) { return false; });
    ASSERT_TRUE(plan.ok()) << c.title;
    SCOPED_TRACE(c.title);
    FakeArchiveOutput output;
    Told told;
    const Summary summary =
        WriteArchive(plan.value(), nullptr, &old.value(), Options{6, false, workers}, output, told);
    if (c.fault.empty()) {
      ASSERT_EQ(summary.outcome, Summary::Outcome::kWritten) << summary.error.message;
      EXPECT_EQ(ReadBack(output.bytes()), ReadBack(testing::ReadWholeFile(folder / "old.arc")));
      continue;
    }
    EXPECT_EQ(summary.outcome, Summary::Outcome::kFailed);
    EXPECT_EQ(summary.error.message.rfind("entry 2 b is damaged: " + c.fault, 0), 0u) << summary.error.message;
  }
}

TEST(CreateEngineTest, ADamagedPackedEntryIsNeverCarriedOver) { ExpectNoDamagedEntryCarriedOver(1); }

TEST(CreateEngineTest, ADamagedPackedEntryIsNeverCarriedOverByWorkersSideBySide) {
  ExpectNoDamagedEntryCarriedOver(3);
}

}  // namespace
}  // namespace btdx::create

namespace btdx::create {
namespace {

// A tree with a file of every path the engine takes when chunks are 4 KiB:
// small files gathered into one job, a text of several chunks deflated
// side by side and joined, noise of several chunks that comes out no
// smaller and goes in again as it is, and, stored, files copied straight
// into their places in pieces.
constexpr uint64_t kSmallChunk = 4096;

FakeInputTree SmallChunkTree() {
  FakeInputTree tree;
  for (uint32_t i = 0; i < 40; ++i) tree.AddText("small/" + std::to_string(100 + i), Text(i * 50, i));
  tree.AddText("long.txt", Text(7 * kSmallChunk + 123, 11));
  tree.AddText("noise.bin", Noise(3 * kSmallChunk + 100));
  tree.AddText("z/last.txt", "last");
  return tree;
}

Options SmallChunks(bool store, unsigned workers) {
  Options options{6, store, workers};
  options.chunkSize = kSmallChunk;
  options.copyPiece = 1000;  // a stored file of several chunks goes in several pieces
  options.mostInFlight = 3;
  return options;
}

// The whole archive written into `output`, or the outcome when it was not.
Summary WriteInto(const FakeInputTree& tree, const Options& options, FakeArchiveOutput& output) {
  Told told;
  CollectOptions collect;
  collect.encode = AsIs;
  FileList files = CollectFiles({"."}, tree, collect, told);
  EXPECT_FALSE(files.refused);
  const Plan plan = PlanCreate(std::move(files));
  return WriteArchive(plan, &tree, nullptr, options, output, told);
}

TEST(CreateEngineSizesTest, SmallChunksReachEveryPathAndReadBackTheSameForAnyWorkers) {
  const FakeInputTree tree = SmallChunkTree();
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "stored" : "deflated");
    FakeArchiveOutput one;
    ASSERT_EQ(WriteInto(tree, SmallChunks(store, 1), one).outcome, Summary::Outcome::kWritten);
    const auto back = ReadBack(one.bytes());
    ASSERT_EQ(back.size(), 43u);
    for (const auto& [name, bytes] : back) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '\\', '/');
      Result<std::unique_ptr<InputFile>> file = tree.Open(path);
      ASSERT_TRUE(file.ok()) << name;
      std::string expected(bytes.size() + 1, '\0');
      expected.resize(static_cast<size_t>(file.value()->ReadAt(0, expected)));
      EXPECT_EQ(bytes, expected) << name;
    }
    for (const unsigned workers : {2u, 5u}) {
      FakeArchiveOutput many;
      ASSERT_EQ(WriteInto(tree, SmallChunks(store, workers), many).outcome, Summary::Outcome::kWritten);
      EXPECT_EQ(many.bytes(), one.bytes()) << workers;
    }
  }
  // The chunk size decides the deflated bytes: the text of several small
  // chunks is one stream of several pieces, unlike the default's.
  FakeArchiveOutput small, whole;
  ASSERT_EQ(WriteInto(tree, SmallChunks(false, 1), small).outcome, Summary::Outcome::kWritten);
  ASSERT_EQ(WriteInto(tree, Options{6, false, 1}, whole).outcome, Summary::Outcome::kWritten);
  EXPECT_NE(small.bytes(), whole.bytes());
  EXPECT_EQ(ReadBack(small.bytes()), ReadBack(whole.bytes()));
}

// An output that fills up, or refuses a write half way, fails the run at
// once with the output's error, whichever write it was: one of the data,
// a piece copied in place by a worker, the records, the names, the header.
TEST(CreateEngineSizesTest, AFullOutputOrAWriteRefusedHalfWayFailsTheRunWithItsError) {
  const FakeInputTree tree = SmallChunkTree();
  for (const bool store : {false, true}) {
    for (const unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(std::string(store ? "stored" : "deflated") + ", workers " + std::to_string(workers));
      FakeArchiveOutput fine;
      ASSERT_EQ(WriteInto(tree, SmallChunks(store, workers), fine).outcome, Summary::Outcome::kWritten);
      const uint64_t size = fine.bytes().size();
      const uint64_t writes = fine.writes();
      ASSERT_GT(writes, 4u);
      struct Fault {
        std::string title;
        std::function<void(FakeArchiveOutput&)> stage;
        ErrorCode code;
        std::string message;
        uint64_t mostWrites;  // that went through: none after the refusal
      };
      std::vector<Fault> faults;
      for (const uint64_t room : {uint64_t{30}, size / 3, size / 2, size - 1}) {
        faults.push_back({"room for " + std::to_string(room) + " of " + std::to_string(size) + " bytes",
                          [room](FakeArchiveOutput& output) { output.FillsUpAt(room); }, ErrorCode::kNoSpace,
                          "cannot write: No space left on device", writes});
      }
      for (const uint64_t after : {uint64_t{0}, uint64_t{1}, writes / 2, writes - 1}) {
        faults.push_back({"refused after " + std::to_string(after) + " of " + std::to_string(writes) + " writes",
                          [after](FakeArchiveOutput& output) { output.RefusesAfter(after); }, ErrorCode::kIo,
                          "cannot write: Input/output error", after});
      }
      for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.title);
        FakeArchiveOutput output;
        fault.stage(output);
        const Summary summary = WriteInto(tree, SmallChunks(store, workers), output);
        EXPECT_EQ(summary.outcome, Summary::Outcome::kFailed);
        EXPECT_EQ(summary.error.code, fault.code);
        EXPECT_EQ(summary.error.message, fault.message);
        EXPECT_LE(output.writes(), fault.mostWrites);
      }
    }
  }
}

}  // namespace
}  // namespace btdx::create
