// Extraction told event by event, as btdx extract tells it: through the
// C++ interface over btdx_archive_extract_observed.
#include "btdx/btdx.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using testing::ArchiveWriter;
using testing::TempFolder;

#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

const std::string kPacked(70000, 'p');

// Stored, packed, refused, and one of two names in another case.
std::string Catalogue() {
  return ArchiveWriter({{"docs\\guide.txt", "guide"},
                        {"data\\packed.bin", kPacked, true},
                        {"..\\escape.txt", "never"},
                        {"data\\one.txt", "1"}})
      .Bytes();
}

// Every event in the order told, as one line each.
struct Heard {
  std::vector<std::string> lines;
  std::vector<std::string> causes;
  ExtractEvents Events(bool paths) {
    ExtractEvents events;
    events.wantsPaths = paths;
    events.unmatched = [this](std::string_view pattern) {
      lines.push_back("unmatched " + std::string(pattern));
      return true;
    };
    events.written = [this](const Entry& entry, std::string_view path) {
      lines.push_back("written " + std::to_string(entry.number) + " " + std::string(path));
      return true;
    };
    events.kept = [this](const Entry& entry, std::string_view path) {
      lines.push_back("kept " + std::to_string(entry.number) + " " + std::string(path));
      return true;
    };
    events.refused = [this](const Entry& entry, btdx_status kind, std::string_view reason, std::string_view cause) {
      lines.push_back("refused " + std::to_string(entry.number) + " " + btdx_status_name(kind));
      EXPECT_FALSE(reason.empty());
      causes.emplace_back(cause);
      return true;
    };
    return events;
  }
};

TEST(ObservedExtractionTest, EveryEntryIsToldInRecordOrderWhateverTheWorkers) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  for (const unsigned workers : {1u, 3u}) {
    for (const bool paths : {true, false}) {
      TempFolder folder;
      Options options;
      options.workers(workers);
      Heard heard;
      const std::vector<std::string_view> patterns{"*", "nothing*"};
      const Extraction done = ExtractObserved(archive, folder / "out", patterns, &options, heard.Events(paths));
      const std::string shown = paths ? "docs" + kSeparator + "guide.txt" : "";
      const std::string packed = paths ? "data" + kSeparator + "packed.bin" : "";
      const std::string one = paths ? "data" + kSeparator + "one.txt" : "";
      EXPECT_EQ(heard.lines, (std::vector<std::string>{"unmatched nothing*", "written 1 " + shown,
                                                        "written 2 " + packed, "refused 3 refused",
                                                        "written 4 " + one}))
          << workers << " workers";
      ASSERT_EQ(heard.causes.size(), 1u);
      EXPECT_FALSE(heard.causes[0].empty());
      EXPECT_EQ(done.status, BTDX_OK) << done.message;
      EXPECT_EQ(done.summary.written, 3u);
      EXPECT_EQ(done.summary.refused, 1u);
      EXPECT_EQ(done.summary.unmatched_patterns, 1u);
      EXPECT_EQ(testing::TreeBelow(folder / "out", ""),
                (testing::Tree{{"data/", ""},
                               {"data/one.txt", "1"},
                               {"data/packed.bin", kPacked},
                               {"docs/", ""},
                               {"docs/guide.txt", "guide"}}));
    }
  }
}

TEST(ObservedExtractionTest, KeptFilesStripLevelsAndDamageAreTold) {
  const std::string bytes = ArchiveWriter({{"top\\a.txt", "alpha"},
                                           {"top\\b.txt", "beta"},
                                           {"top\\short.bin", "cut short", true, {std::nullopt, std::nullopt, 50}}})
                                .Bytes();
  const Archive archive = Archive::OpenMemory(bytes);
  TempFolder folder;
  std::filesystem::create_directories(folder / "out");
  testing::WriteWholeFileForTest(folder / "out" / "b.txt", "mine");
  Options options;
  options.keep().stripLevels(1).workers(2);
  Heard heard;
  const Extraction done = ExtractObserved(archive, folder / "out", {}, &options, heard.Events(true));
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"written 1 a.txt", "kept 2 b.txt", "refused 3 damaged"}));
  EXPECT_EQ(done.status, BTDX_OK) << done.message;
  EXPECT_EQ(done.summary.written, 1u);
  EXPECT_EQ(done.summary.kept, 1u);
  EXPECT_EQ(done.summary.refused, 1u);
  EXPECT_EQ(testing::TreeBelow(folder / "out", ""), (testing::Tree{{"a.txt", "alpha"}, {"b.txt", "mine"}}));
}

TEST(ObservedExtractionTest, AFolderThatCannotBeOpenedIsNamedAsGivenAfterTheUnmatchedPatterns) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  TempFolder folder;
  testing::WriteWholeFileForTest(folder / "file", "in the way");
  Heard heard;
  const std::vector<std::string_view> patterns{"zz*"};
  const std::filesystem::path inTheWay = folder / "file";
  try {
    ExtractObserved(archive, inTheWay, patterns, nullptr, heard.Events(true));
    ADD_FAILURE() << "extracted below a file";
  } catch (const Error& error) {
    const std::string message = error.what();
    const std::u8string named = inTheWay.u8string();
    EXPECT_EQ(message.rfind(std::string(named.begin(), named.end()) + ": ", 0), 0u) << message;
  }
  EXPECT_EQ(heard.lines, std::vector<std::string>{"unmatched zz*"});
}

// A stop that the caller asks for ends the extraction with its summary,
// whether asked before any file is written or by a callback's answer; no
// file is left half written.
TEST(ObservedExtractionTest, AStopAskedByTheCallerEndsItWithASummary) {
  std::vector<testing::StoredFile> files;
  for (int i = 0; i < 40; ++i) {
    files.emplace_back("f" + std::to_string(i) + ".bin", std::string(30000, static_cast<char>('a' + i % 26)), i % 2 == 0);
  }
  const std::string bytes = ArchiveWriter(files).Bytes();
  const Archive archive = Archive::OpenMemory(bytes);
  Options options;
  options.workers(3);

  TempFolder folder;
  std::atomic<int> asked{0};
  ExtractEvents stopping;
  stopping.shouldStop = [&] {
    ++asked;
    return true;
  };
  const Extraction before = ExtractObserved(archive, folder / "out", {}, &options, stopping);
  EXPECT_EQ(before.status, BTDX_ERR_STOPPED);
  EXPECT_FALSE(before.message.empty());
  EXPECT_GT(asked.load(), 0);
  EXPECT_EQ(before.summary.written, 0u);
  EXPECT_EQ(testing::TreeBelow(folder / "out", ""), testing::Tree{});

  TempFolder other;
  uint32_t told = 0;
  ExtractEvents refusing;
  refusing.written = [&](const Entry&, std::string_view) {
    ++told;
    return false;
  };
  const Extraction answered = ExtractObserved(archive, other / "out", {}, &options, refusing);
  EXPECT_EQ(answered.status, BTDX_ERR_STOPPED);
  EXPECT_EQ(told, 1u) << "told again after it said stop";
  // Workers finish what they began, told or not; each file is whole.
  const testing::Tree tree = testing::TreeBelow(other / "out", "");
  EXPECT_GE(tree.size(), answered.summary.written);
  for (const auto& [path, content] : tree) {
    const int i = std::stoi(path.substr(1));
    EXPECT_EQ(content, std::string(30000, static_cast<char>('a' + i % 26))) << path;
  }
}

TEST(ObservedExtractionTest, NullArgumentsAreRefusedWithAMessage) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  const char* nullPattern[] = {nullptr};
  const size_t nullLength[] = {2};
  const struct {
    const char* title;
    const btdx_archive* archive;
    const char* folder;
    const char* const* patterns;
    const size_t* lengths;
    size_t count;
  } cases[] = {
      {"no archive", nullptr, "out", nullptr, nullptr, 0},
      {"no folder", archive.get(), nullptr, nullptr, nullptr, 0},
      {"no list of patterns", archive.get(), "out", nullptr, nullptr, 1},
      {"a null pattern", archive.get(), "out", nullPattern, nullLength, 1},
  };
  for (const auto& c : cases) {
    btdx_error* error = nullptr;
    const btdx_status status =
        btdx_archive_extract_observed(c.archive, c.folder, 3, c.patterns, c.lengths, c.count, nullptr, nullptr,
                                      nullptr, &error);
    EXPECT_EQ(status, BTDX_ERR_INVALID_ARGUMENT) << c.title;
    ASSERT_NE(error, nullptr) << c.title;
    EXPECT_NE(std::string(btdx_error_message(error, nullptr)).find("null"), std::string::npos) << c.title;
    btdx_error_free(error);
  }
}

}  // namespace
}  // namespace btdx::lib
