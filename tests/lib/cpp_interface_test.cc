// The C++ interface over the C one, as a caller's program compiles it.
#include "btdx/btdx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using testing::ArchiveWriter;
using testing::TempFolder;

const std::string kPacked(70000, 'p');

std::string Sample() {
  return ArchiveWriter({{"docs\\guide.txt", "guide"}, {"data\\packed.bin", kPacked, true}, {"..\\out", "x"}}).Bytes();
}

TEST(CppInterfaceTest, EntriesIterateInRecordOrderAndReadWhole) {
  const std::string bytes = Sample();
  const Archive archive = Archive::OpenMemory(bytes);
  std::vector<std::string> names;
  std::vector<uint32_t> numbers;
  for (const Entry& entry : archive) {
    names.emplace_back(entry.name);
    numbers.push_back(entry.number);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"docs\\guide.txt", "data\\packed.bin", "..\\out"}));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(std::count_if(archive.begin(), archive.end(), [](const Entry& e) { return e.packed(); }), 1);
  EXPECT_EQ(archive.read(archive[0]), "guide");
  EXPECT_EQ(archive.read(archive[1]), kPacked);
  EXPECT_EQ(archive.header().entry_count, 3u);
  EXPECT_EQ(Version(), BTDX_EXPECTED_VERSION);
}

TEST(CppInterfaceTest, FailuresThrowTheirKindAndLookupsThatFindNothingAreEmpty) {
  const struct {
    const char* title;
    std::function<void()> call;
    btdx_status code;
  } cases[] = {
      {"not an archive", [] { Archive::OpenMemory(std::string_view("nothing of the kind")); }, BTDX_ERR_NOT_AN_ARCHIVE},
      {"an entry past the end", [] { Archive::OpenMemory(Sample()).entry(7); }, BTDX_ERR_INVALID_ARGUMENT},
      {"an unknown encoding", [] { Options().names("klingon"); }, BTDX_ERR_INVALID_ARGUMENT},
      {"a level out of range", [] { Options().level(12); }, BTDX_ERR_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.title << ": nothing thrown";
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), c.code) << c.title << ": " << error.what();
      EXPECT_GT(std::string(error.what()).size(), 0u) << c.title;
    }
  }
  const std::string bytes = Sample();
  const Archive archive = Archive::OpenMemory(bytes);
  EXPECT_FALSE(archive.find("nothing.txt").has_value());
  EXPECT_FALSE(archive.find("docs").has_value());
  const std::optional<Entry> found = archive.find("DOCS/GUIDE.TXT");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->position, 0u);
  try {
    archive.find("../out");
    ADD_FAILURE() << "an unsafe owner was found";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_UNSAFE_NAME);
  }
}

// A callback's false stops the job; its exception stops it too and comes
// out of the call that ran it.
TEST(CppInterfaceTest, CallbacksStopByFalseAndTheirExceptionsComeThrough) {
  const std::string big(3 << 20, 'b');
  const std::string bytes = ArchiveWriter({{"big.bin", big, true}, {"..\\a", "a"}, {"..\\b", "b"}}).Bytes();
  const Archive archive = Archive::OpenMemory(bytes);
  size_t pieces = 0;
  try {
    archive.readEach(archive[0], [&](std::span<const char>) { return ++pieces < 2; });
    ADD_FAILURE() << "not stopped";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_STOPPED);
  }
  EXPECT_EQ(pieces, 2u);
  std::string streamed;
  archive.readEach(archive[0], [&](std::span<const char> piece) {
    streamed.append(piece.data(), piece.size());
    return true;
  });
  EXPECT_EQ(streamed, big);
  EXPECT_THROW(archive.readEach(archive[0], [](std::span<const char>) -> bool { throw std::logic_error("mine"); }),
               std::logic_error);

  std::vector<uint32_t> told;
  const VerifySummary summary = archive.verify([&](const Entry& entry, btdx_status kind, std::string_view message) {
    EXPECT_EQ(kind, BTDX_ERR_UNSAFE_NAME);
    EXPECT_FALSE(message.empty());
    told.push_back(entry.number);
    return true;
  });
  EXPECT_EQ(told, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(summary.unsafe, 2u);

  TempFolder folder;
  Options options;
  std::vector<std::string> refused;
  options.workers(1).refused([&](std::string_view name, btdx_status, std::string_view) -> bool {
    refused.emplace_back(name);
    throw std::runtime_error("refusals are not welcome");
  });
  EXPECT_THROW(archive.extract(folder.Path(), {}, &options), std::runtime_error);
  EXPECT_EQ(refused, (std::vector<std::string>{"..\\a"}));
}

TEST(CppInterfaceTest, AReaderReadsAtAnyOffsetOfAPackedEntry) {
  std::string varied(3 << 20, '\0');
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  const std::string bytes = ArchiveWriter({{"v.bin", varied, true}}).Bytes();
  const Archive archive = Archive::OpenMemory(bytes);
  Options options;
  try {
    options.cacheSize((1 << 20) - 1);
    ADD_FAILURE() << "a cache below 1 MiB was taken";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_INVALID_ARGUMENT) << error.what();
  }
  options.cacheSize(1 << 20);
  const Reader reader(archive, &options);
  std::string piece(5000, '\0');
  for (const uint64_t offset : {uint64_t{2} << 20, uint64_t{10}, uint64_t{1} << 20, uint64_t{varied.size() - 100}}) {
    const size_t got = reader.readAt(archive[0], offset, std::span(piece.data(), piece.size()));
    EXPECT_EQ(piece.substr(0, got), varied.substr(static_cast<size_t>(offset), 5000)) << offset;
  }
}

TEST(CppInterfaceTest, ExtractWritesBelowTheFolder) {
  const std::string bytes = Sample();
  const Archive archive = Archive::OpenMemory(bytes);
  TempFolder folder;
  const std::vector<std::string_view> patterns{"docs/*"};
  const ExtractSummary summary = archive.extract(folder.Path(), patterns);
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(testing::ReadWholeFile(folder / "docs" / "guide.txt"), "guide");
  EXPECT_FALSE(std::filesystem::exists(folder / "data"));
}

TEST(CppInterfaceTest, CreateUpdateAndDeleteWriteWhatTheArchiveThenHolds) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "tree" / "docs");
  testing::WriteWholeFileForTest(folder / "tree" / "docs" / "a.txt", "first");
  testing::WriteWholeFileForTest(folder / "tree" / "b.txt", std::string(50000, 'b'));
  const std::filesystem::path path = folder / "x.arc";
  const std::vector<std::string_view> all{"."};
  const WriteSummary created = Create(path, folder / "tree", all);
  EXPECT_EQ(created.entries, 2u);
  testing::WriteWholeFileForTest(folder / "tree" / "docs" / "a.txt", "second");
  const std::vector<std::string_view> changed{"docs/a.txt"};
  Update(path, folder / "tree", changed);
  {
    const Archive archive = Archive::Open(path);
    const std::optional<Entry> a = archive.find("docs/a.txt");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(archive.read(*a), "second");
    EXPECT_EQ(archive.size(), 2u);
  }
  const std::vector<std::string_view> gone{"b.txt"};
  Delete(path, gone);
  const Archive archive = Archive::Open(path);
  EXPECT_EQ(archive.size(), 1u);
  EXPECT_FALSE(archive.find("b.txt").has_value());
  const std::vector<std::string_view> none{"zz*"};
  try {
    Delete(path, none);
    ADD_FAILURE() << "nothing thrown";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_NOT_FOUND);
  }
}

TEST(CppInterfaceTest, AWriterOfMemoryGivesTheSameArchiveToAPathAndToMemory) {
  const std::string big(100000, 'w');
  TempFolder folder;
  Writer toPath;
  toPath.add("docs\\a.txt", std::string_view("first")).add("big.bin", big);
  const WriteSummary summary = toPath.finish(folder / "w.arc");
  EXPECT_EQ(summary.entries, 2u);
  Writer toMemory;
  toMemory.add("big.bin", big).add("docs/a.txt", std::string_view("first"));
  const std::string bytes = toMemory.finishToMemory();
  EXPECT_EQ(bytes, testing::ReadWholeFile(folder / "w.arc"));
  const Archive archive = Archive::OpenMemory(bytes);
  const std::optional<Entry> a = archive.find("docs/a.txt");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(archive.read(*a), "first");
  try {
    Writer().add("../up", std::string_view("x"));
    ADD_FAILURE() << "nothing thrown";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_INVALID_ARGUMENT);
  }
}

}  // namespace
}  // namespace btdx::lib
