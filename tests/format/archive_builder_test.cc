// The builder of an archive's records, name table and header: what it
// writes reads back with the independent reader, records kept from an
// earlier archive keep the bytes btdx does not read, and the first write
// that fails is the one every later call reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/archive_builder.h"
#include "format/layout.h"
#include "support/independent_reader.h"

namespace btdx::format {
namespace {

struct Stored {
  std::string name;
  std::string data;
};

// An archive of `entries` stored as they are, built into `bytes`; the
// writes the builder made, counted in `writes`; fails from the write
// numbered `failAt` on (0: never).
Result<uint64_t> Build(const std::vector<Stored>& entries, std::string& bytes, size_t& writes,
                       size_t failAt = 0, const std::string& kept = {}) {
  writes = 0;
  const auto writeAt = [&](std::span<const char> piece, uint64_t offset) -> Status {
    ++writes;
    if (failAt != 0 && writes >= failAt) return Error::NoSpace("No space left on device");
    const auto at = static_cast<size_t>(offset);
    if (bytes.size() < at + piece.size()) bytes.resize(at + piece.size());
    bytes.replace(at, piece.size(), piece.data(), piece.size());
    return Ok();
  };
  ArchiveBuilder builder(7, static_cast<uint32_t>(entries.size()), writeAt);
  auto at = static_cast<size_t>(builder.dataStart());
  for (const Stored& entry : entries) {
    if (bytes.size() < at + entry.data.size()) bytes.resize(at + entry.data.size());
    bytes.replace(at, entry.data.size(), entry.data);
    builder.Add(at, 0, static_cast<uint32_t>(entry.data.size()), kept);
    at += entry.data.size();
  }
  return builder.Finish(at, [&](uint32_t i) -> std::string_view { return entries[i].name; });
}

TEST(ArchiveBuilderTest, WhatItBuildsReadsBackWithItsNamesDataAndVersion) {
  // More records than one write gathers, and one of each name length bound.
  std::vector<Stored> entries;
  for (int i = 0; i < 5000; ++i) entries.push_back({"dir\\file" + std::to_string(i), std::string(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26))});
  entries.push_back({std::string(layout::kLongestName, 'n'), "longest"});
  entries.push_back({"x", ""});
  std::string bytes;
  size_t writes = 0;
  const Result<uint64_t> end = Build(entries, bytes, writes);
  ASSERT_TRUE(end.ok()) << end.error().message;
  EXPECT_EQ(end.value(), bytes.size());
  const testing::ReadBack back = testing::ReadIndependently(bytes);
  ASSERT_TRUE(back.archive) << back.error;
  EXPECT_EQ(back.archive->version, 7u);
  EXPECT_EQ(back.archive->nameTableEnd, bytes.size());
  ASSERT_EQ(back.archive->entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back.archive->entries[i].name, entries[i].name) << i;
    EXPECT_EQ(back.archive->entries[i].bytes, entries[i].data) << i;
    EXPECT_EQ(back.archive->entries[i].packedSize, 0u) << i;
  }
}

TEST(ArchiveBuilderTest, AKeptRecordKeepsTheBytesThatAreNotRead) {
  std::string kept(layout::kRecordSize, '\0');
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<char>(0xA0 + i);
  std::string bytes;
  size_t writes = 0;
  ASSERT_TRUE(Build({{"a", "one"}, {"b", "two"}}, bytes, writes, 0, kept).ok());
  const testing::ReadBack back = testing::ReadIndependently(bytes);
  ASSERT_TRUE(back.archive) << back.error;
  for (const testing::ReadBackEntry& entry : back.archive->entries) {
    EXPECT_EQ(entry.record.substr(0, 16), kept.substr(0, 16)) << entry.name;
    EXPECT_EQ(entry.record.substr(32), kept.substr(32)) << entry.name;
  }
  EXPECT_EQ(back.archive->entries[1].bytes, "two");
}

TEST(ArchiveBuilderTest, TheFirstFailedWriteIsReportedAndNothingIsWrittenAfterIt) {
  std::vector<Stored> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back({"f" + std::to_string(i), "d"});
  std::string bytes;
  size_t writes = 0;
  ASSERT_TRUE(Build(entries, bytes, writes).ok());
  const size_t all = writes;
  ASSERT_GE(all, 3u);  // records in two writes, then the names and the header
  for (size_t failAt = 1; failAt <= all; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt) + " of " + std::to_string(all));
    std::string partial;
    const Result<uint64_t> end = Build(entries, partial, writes, failAt);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().code, ErrorCode::kNoSpace);
    EXPECT_EQ(writes, failAt);
  }
}

}  // namespace
}  // namespace btdx::format
