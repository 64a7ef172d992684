#include "format/verification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::format {
namespace {

using testing::ArchiveWriter;
using testing::RecordClaims;
using testing::TempFolder;

struct Problem {
  uint32_t number;
  ErrorCode code;
  std::string message;
};

struct Verified {
  Verification counts;
  std::vector<Problem> problems;
};

Verified VerifyBytes(const ArchiveWriter& writer, const PathRules& rules = kExactPathRules) {
  TempFolder folder;
  const std::filesystem::path path = folder / "a.arc";
  writer.WriteTo(path);
  Result<Archive> archive = Archive::Open(path);
  EXPECT_TRUE(archive.ok()) << archive.error().message;
  Verified verified;
  verified.counts = VerifyArchive(archive.value(), NameDecoder(), rules, [&](const Entry& entry, const Error& problem) {
    verified.problems.push_back({entry.number(), problem.code, problem.message});
  });
  return verified;
}

TEST(VerificationTest, EveryEntryIsReadThroughAndEveryNameChecked) {
  const std::string text = "a text that deflates to a stream of some bytes";
  const Verified verified = VerifyBytes(ArchiveWriter({
      {"sound.txt", "sound"},
      {"packed.txt", text, true},
      {"..\\out.txt", "x"},
      {"far.bin", "x", false, RecordClaims{1 << 20, std::nullopt, std::nullopt}},
      {"..\\both", "not zlib", false, RecordClaims{std::nullopt, 8, 100}},
      {"short.txt", text, true, RecordClaims{std::nullopt, std::nullopt, 10}},
  }));
  EXPECT_EQ(verified.counts.entries, 6u);
  EXPECT_EQ(verified.counts.damaged, 3u);
  EXPECT_EQ(verified.counts.unsafe, 2u);
  EXPECT_FALSE(verified.counts.sound());
  const std::vector<std::pair<uint32_t, ErrorCode>> told{
      {3, ErrorCode::kUnsafeName}, {4, ErrorCode::kDamaged}, {5, ErrorCode::kUnsafeName},
      {5, ErrorCode::kDamaged},    {6, ErrorCode::kDamaged}};
  ASSERT_EQ(verified.problems.size(), told.size());
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(verified.problems[i].number, told[i].first) << i;
    EXPECT_EQ(verified.problems[i].code, told[i].second) << i;
  }
  EXPECT_EQ(verified.problems[0].message, "unsafe name: it leads out of the folder");
  EXPECT_EQ(verified.problems[1].message.rfind("out of bounds", 0), 0u) << verified.problems[1].message;
  EXPECT_EQ(verified.problems[3].message.rfind("stream broken", 0), 0u) << verified.problems[3].message;
  EXPECT_EQ(verified.problems[4].message, "inflates to more than its size of 10 bytes");
}

NameFault DevIsADevice(std::string_view level) {
  return level == "dev" ? NameFault::kNamesDevice : PathRules::ParentLevelOnly(level);
}

TEST(VerificationTest, NamesAreJudgedByTheRulesHandedIn) {
  const ArchiveWriter writer({{"dev\\a.txt", "a"}, {"b.txt", "b"}});
  const Verified exact = VerifyBytes(writer);
  EXPECT_TRUE(exact.counts.sound());
  EXPECT_TRUE(exact.problems.empty());
  const Verified made = VerifyBytes(writer, PathRules{&PathRules::ExactLevel, &DevIsADevice, '/'});
  EXPECT_EQ(made.counts.unsafe, 1u);
  EXPECT_EQ(made.counts.damaged, 0u);
  ASSERT_EQ(made.problems.size(), 1u);
  EXPECT_EQ(made.problems[0].number, 1u);
  EXPECT_EQ(made.problems[0].message, "unsafe name: a level names a device of the system");
}

TEST(VerificationTest, AStopAskedBeforeAnEntryEndsTheCheckThere) {
  TempFolder folder;
  const std::filesystem::path path = folder / "a.arc";
  ArchiveWriter({{"..\\one", "1"}, {"..\\two", "2"}, {"..\\three", "3"}}).WriteTo(path);
  Result<Archive> archive = Archive::Open(path);
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  std::vector<uint32_t> told;
  int asked = 0;
  const Verification verification = VerifyArchive(
      archive.value(), NameDecoder(), kExactPathRules,
      [&](const Entry& entry, const Error&) { told.push_back(entry.number()); },
      [&] { return ++asked > 2; });
  EXPECT_TRUE(verification.stopped);
  EXPECT_EQ(told, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(verification.unsafe, 2u);
}

}  // namespace
}  // namespace btdx::format
