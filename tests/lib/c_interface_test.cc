// The C interface as a caller sees it: only include/btdx/btdx.h and the
// shared library, on archives written by the tests' writer.
#include "btdx/btdx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "c_interface_check.h"
#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using testing::ArchiveCase;
using testing::ArchiveCases;
using testing::ArchiveWriter;
using testing::RecordClaims;
using testing::StoredFile;
using testing::TempFolder;

// What a call came to: its status and, on failure, the message.
struct Outcome {
  btdx_status status = BTDX_OK;
  std::string message;
};

// Runs `call` with an error object and takes what it says.
Outcome Call(const std::function<btdx_status(btdx_error**)>& call) {
  btdx_error* error = nullptr;
  Outcome outcome;
  outcome.status = call(&error);
  if (outcome.status != BTDX_OK) {
    EXPECT_NE(error, nullptr) << "a failure without an error object";
    if (error != nullptr) {
      EXPECT_EQ(btdx_error_code(error), outcome.status);
      size_t length = 0;
      const char* text = btdx_error_message(error, &length);
      outcome.message.assign(text, length);
      EXPECT_EQ(std::strlen(text), length);
    }
  } else {
    EXPECT_EQ(error, nullptr) << "an error object on success";
  }
  btdx_error_free(error);
  return outcome;
}

struct ArchiveCloser {
  void operator()(btdx_archive* archive) const { btdx_archive_close(archive); }
};
using ArchivePtr = std::unique_ptr<btdx_archive, ArchiveCloser>;

ArchivePtr OpenMemory(const std::string& bytes, const btdx_options* options = nullptr) {
  btdx_archive* archive = nullptr;
  const Outcome opened =
      Call([&](btdx_error** error) { return btdx_archive_open_memory(bytes.data(), bytes.size(), options, &archive, error); });
  EXPECT_EQ(opened.status, BTDX_OK) << opened.message;
  return ArchivePtr(archive);
}

std::string ReadWhole(const btdx_archive* archive, uint32_t position) {
  btdx_entry entry{};
  EXPECT_EQ(btdx_archive_entry(archive, position, &entry, nullptr), BTDX_OK);
  std::string bytes(entry.size, '\0');
  size_t length = 0;
  const Outcome read = Call([&](btdx_error** error) {
    return btdx_archive_read(archive, position, bytes.data(), bytes.size(), &length, error);
  });
  EXPECT_EQ(read.status, BTDX_OK) << read.message;
  bytes.resize(length);
  return bytes;
}

// Bytes that deflate a little, different at every offset.
std::string Varied(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>("abcdefgh"[random() % 8] + (i % 7));
  return bytes;
}

TEST(CInterfaceTest, VersionAndStatusNamesAreStaticText) {
  int major = -1, minor = -1, patch = -1;
  const char* version = btdx_version(&major, &minor, &patch);
  EXPECT_EQ(std::string(version), BTDX_EXPECTED_VERSION);
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch), version);
  EXPECT_EQ(major, BTDX_VERSION_MAJOR);
  EXPECT_EQ(btdx_version(nullptr, nullptr, nullptr), version);
  const std::vector<std::pair<btdx_status, std::string>> names{
      {BTDX_OK, "ok"},           {BTDX_ERR_IO, "input/output error"},   {BTDX_ERR_NOT_AN_ARCHIVE, "not an archive"},
      {BTDX_ERR_DAMAGED, "damaged"}, {BTDX_ERR_STOPPED, "stopped"},     {BTDX_ERR_UNSUPPORTED, "not supported"}};
  for (const auto& [status, name] : names) EXPECT_EQ(btdx_status_name(status), name) << status;
}

// Every function that takes a handle or a place for its result refuses a
// null one with a message, and touches nothing.
TEST(CInterfaceTest, NullPointersAreRefusedWithAMessage) {
  const std::string bytes = ArchiveWriter({{"a.txt", "alpha"}}).Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  const btdx_archive* open = archive.get();
  char buffer[16];
  size_t length = 0;
  uint32_t count = 0;
  btdx_entry entry{};
  btdx_header header{};
  const char* pattern = "*";
  const size_t patternLength = 1;
  struct Case {
    const char* title;
    std::function<btdx_status(btdx_error**)> call;
  };
  const std::vector<Case> cases{
      {"open: path", [&](btdx_error** e) { btdx_archive* a = nullptr; return btdx_archive_open(nullptr, 3, nullptr, &a, e); }},
      {"open: place", [&](btdx_error** e) { return btdx_archive_open("x", 1, nullptr, nullptr, e); }},
      {"open memory: bytes", [&](btdx_error** e) { btdx_archive* a = nullptr; return btdx_archive_open_memory(nullptr, 10, nullptr, &a, e); }},
      {"open memory: place", [&](btdx_error** e) { return btdx_archive_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, e); }},
      {"open reader: reader", [&](btdx_error** e) { btdx_archive* a = nullptr; return btdx_archive_open_reader(10, nullptr, nullptr, nullptr, nullptr, &a, e); }},
      {"header: archive", [&](btdx_error** e) { return btdx_archive_header(nullptr, &header, e); }},
      {"header: place", [&](btdx_error** e) { return btdx_archive_header(open, nullptr, e); }},
      {"count: archive", [&](btdx_error** e) { return btdx_archive_entry_count(nullptr, &count, e); }},
      {"count: place", [&](btdx_error** e) { return btdx_archive_entry_count(open, nullptr, e); }},
      {"entry: archive", [&](btdx_error** e) { return btdx_archive_entry(nullptr, 0, &entry, e); }},
      {"entry: place", [&](btdx_error** e) { return btdx_archive_entry(open, 0, nullptr, e); }},
      {"decoded: archive", [&](btdx_error** e) { return btdx_archive_decoded_name(nullptr, 0, buffer, 16, &length, e); }},
      {"decoded: buffer", [&](btdx_error** e) { return btdx_archive_decoded_name(open, 0, nullptr, 16, &length, e); }},
      {"decoded: length", [&](btdx_error** e) { return btdx_archive_decoded_name(open, 0, buffer, 16, nullptr, e); }},
      {"walk: archive", [&](btdx_error** e) { return btdx_archive_walk(nullptr, [](void*, const btdx_entry*) { return 0; }, nullptr, e); }},
      {"walk: callback", [&](btdx_error** e) { return btdx_archive_walk(open, nullptr, nullptr, e); }},
      {"find: archive", [&](btdx_error** e) { uint32_t p; return btdx_archive_find(nullptr, "a", 1, &p, e); }},
      {"find: path", [&](btdx_error** e) { uint32_t p; return btdx_archive_find(open, nullptr, 1, &p, e); }},
      {"find: place", [&](btdx_error** e) { return btdx_archive_find(open, "a.txt", 5, nullptr, e); }},
      {"read: archive", [&](btdx_error** e) { return btdx_archive_read(nullptr, 0, buffer, 16, &length, e); }},
      {"read: buffer", [&](btdx_error** e) { return btdx_archive_read(open, 0, nullptr, 16, &length, e); }},
      {"read: length", [&](btdx_error** e) { return btdx_archive_read(open, 0, buffer, 16, nullptr, e); }},
      {"read each: archive", [&](btdx_error** e) { return btdx_archive_read_each(nullptr, 0, [](void*, const void*, size_t) { return 0; }, nullptr, e); }},
      {"read each: callback", [&](btdx_error** e) { return btdx_archive_read_each(open, 0, nullptr, nullptr, e); }},
      {"reader: archive", [&](btdx_error** e) { btdx_reader* r = nullptr; return btdx_reader_open(nullptr, nullptr, &r, e); }},
      {"reader: place", [&](btdx_error** e) { return btdx_reader_open(open, nullptr, nullptr, e); }},
      {"read at: reader", [&](btdx_error** e) { return btdx_reader_read_at(nullptr, 0, 0, buffer, 16, &length, e); }},
      {"verify: archive", [&](btdx_error** e) { return btdx_archive_verify(nullptr, nullptr, nullptr, nullptr, e); }},
      {"extract: archive", [&](btdx_error** e) { return btdx_archive_extract(nullptr, "x", 1, nullptr, nullptr, 0, nullptr, nullptr, e); }},
      {"extract: folder", [&](btdx_error** e) { return btdx_archive_extract(open, nullptr, 1, nullptr, nullptr, 0, nullptr, nullptr, e); }},
      {"extract: patterns", [&](btdx_error** e) { return btdx_archive_extract(open, "x", 1, nullptr, &patternLength, 1, nullptr, nullptr, e); }},
      {"extract: a pattern", [&](btdx_error** e) { const char* none[] = {nullptr}; return btdx_archive_extract(open, "x", 1, none, &patternLength, 1, nullptr, nullptr, e); }},
      {"options: place", [&](btdx_error** e) { return btdx_options_new(nullptr, e); }},
      {"options: set on null", [&](btdx_error** e) { return btdx_options_set_keep(nullptr, 1, e); }},
      {"options: names", [&](btdx_error** e) { return btdx_options_set_names(nullptr, "gbk", 3, e); }},
      {"options: exclude", [&](btdx_error** e) { return btdx_options_add_exclude(nullptr, pattern, patternLength, e); }},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Call(c.call);
    EXPECT_EQ(outcome.status, BTDX_ERR_INVALID_ARGUMENT) << c.title;
    EXPECT_NE(outcome.message.find("null"), std::string::npos) << c.title << ": " << outcome.message;
  }
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(length, 0u);
  // Without an error object the status alone comes back.
  EXPECT_EQ(btdx_archive_entry_count(nullptr, &count, nullptr), BTDX_ERR_INVALID_ARGUMENT);
  // Freeing nothing does nothing.
  btdx_archive_close(nullptr);
  btdx_reader_close(nullptr);
  btdx_options_free(nullptr);
  btdx_writer_free(nullptr);
  btdx_error_free(nullptr);
}

// Whatever the archive holds, every function comes back with a status and,
// when it fails, a message: the whole catalogue of the end-to-end tests,
// each archive also cut short at a few places.
TEST(CInterfaceTest, EveryCatalogueArchiveGivesAStatusAndNeverCrashes) {
  TempFolder folder;
  size_t opened = 0, refused = 0;
  for (const ArchiveCase& c : ArchiveCases()) {
    for (const size_t keep : {c.archiveBytes.size(), c.archiveBytes.size() / 2, size_t{30}, size_t{0}}) {
      const std::string bytes = c.archiveBytes.substr(0, keep);
      btdx_archive* raw = nullptr;
      const Outcome open =
          Call([&](btdx_error** e) { return btdx_archive_open_memory(bytes.data(), bytes.size(), nullptr, &raw, e); });
      if (open.status != BTDX_OK) {
        ++refused;
        EXPECT_FALSE(open.message.empty()) << c.title;
        EXPECT_TRUE(open.status == BTDX_ERR_NOT_AN_ARCHIVE || open.status == BTDX_ERR_DAMAGED ||
                    open.status == BTDX_ERR_NO_MEMORY)
            << c.title << " cut to " << keep << ": " << btdx_status_name(open.status) << ": " << open.message;
        EXPECT_EQ(raw, nullptr);
        continue;
      }
      ++opened;
      ArchivePtr archive(raw);
      uint32_t count = 0;
      ASSERT_EQ(btdx_archive_entry_count(raw, &count, nullptr), BTDX_OK);
      btdx_reader* reader = nullptr;
      ASSERT_EQ(btdx_reader_open(raw, nullptr, &reader, nullptr), BTDX_OK);
      for (uint32_t position = 0; position < count; ++position) {
        btdx_entry entry{};
        ASSERT_EQ(btdx_archive_entry(raw, position, &entry, nullptr), BTDX_OK);
        EXPECT_EQ(entry.number, position + 1);
        // Sizes a record claims are not trusted for the buffer: a small
        // one either fits or is refused.
        std::string buffer(std::min<size_t>(entry.size, 1 << 16), '\0');
        size_t length = 0;
        const Outcome read = Call([&](btdx_error** e) {
          return btdx_archive_read(raw, position, buffer.data(), buffer.size(), &length, e);
        });
        if (read.status != BTDX_OK) {
          EXPECT_FALSE(read.message.empty()) << c.title;
        }
        const Outcome at = Call([&](btdx_error** e) {
          return btdx_reader_read_at(reader, position, entry.size / 2, buffer.data(), buffer.size(), &length, e);
        });
        if (at.status != BTDX_OK) {
          EXPECT_FALSE(at.message.empty()) << c.title;
        }
        uint32_t found = 0;
        const Outcome find = Call([&](btdx_error** e) {
          return btdx_archive_find(raw, entry.name, entry.name_length, &found, e);
        });
        if (find.status != BTDX_OK) {
          EXPECT_FALSE(find.message.empty()) << c.title;
        }
      }
      btdx_reader_close(reader);
      btdx_verify_summary summary{};
      EXPECT_EQ(btdx_archive_verify(raw, nullptr, nullptr, &summary, nullptr), BTDX_OK) << c.title;
      EXPECT_EQ(summary.entries, count);
      const std::filesystem::path out = folder / (c.title + std::to_string(keep));
      const std::string outText = out.string();
      btdx_extract_summary extracted{};
      const Outcome extract = Call([&](btdx_error** e) {
        return btdx_archive_extract(raw, outText.data(), outText.size(), nullptr, nullptr, 0, nullptr, &extracted, e);
      });
      EXPECT_EQ(extract.status, BTDX_OK) << c.title << ": " << extract.message;
      // Superseded entries (a later one of the same path) are none of these.
      EXPECT_LE(extracted.written + extracted.refused + extracted.kept, count) << c.title;
    }
  }
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
}

TEST(CInterfaceTest, DamagedAndForeignBytesAreToldApartByKind) {
  testing::ArchiveLayout foreign;
  foreign.variant = "DX10";
  testing::ArchiveLayout brokenNames;
  brokenNames.rawNameTable = std::string("\xff\x00", 2);
  const struct {
    const char* title;
    std::string bytes;
    btdx_status status;
  } cases[] = {
      {"empty", "", BTDX_ERR_NOT_AN_ARCHIVE},
      {"no magic", std::string(100, 'x'), BTDX_ERR_NOT_AN_ARCHIVE},
      {"another kind", ArchiveWriter({{"a", "a"}}, foreign).Bytes(), BTDX_ERR_NOT_AN_ARCHIVE},
      {"name table cut short", ArchiveWriter({{"a", "a"}}, brokenNames).Bytes(), BTDX_ERR_DAMAGED},
      {"records past the end", ArchiveWriter({{"a", "a"}}).Bytes().substr(0, 30), BTDX_ERR_DAMAGED},
  };
  for (const auto& c : cases) {
    btdx_archive* archive = nullptr;
    const Outcome open = Call(
        [&](btdx_error** e) { return btdx_archive_open_memory(c.bytes.data(), c.bytes.size(), nullptr, &archive, e); });
    EXPECT_EQ(open.status, c.status) << c.title << ": " << open.message;
    EXPECT_FALSE(open.message.empty()) << c.title;
    EXPECT_EQ(archive, nullptr) << c.title;
  }
  TempFolder folder;
  const std::string missing = (folder / "missing.arc").string();
  btdx_archive* archive = nullptr;
  const Outcome open =
      Call([&](btdx_error** e) { return btdx_archive_open(missing.data(), missing.size(), nullptr, &archive, e); });
  EXPECT_NE(open.status, BTDX_OK);
  EXPECT_NE(open.message.find("missing.arc"), std::string::npos) << open.message;
  const Outcome empty = Call([&](btdx_error** e) { return btdx_archive_open("", 0, nullptr, &archive, e); });
  EXPECT_EQ(empty.status, BTDX_ERR_INVALID_ARGUMENT);
  const Outcome nul = Call([&](btdx_error** e) { return btdx_archive_open("a\0b", 3, nullptr, &archive, e); });
  EXPECT_EQ(nul.status, BTDX_ERR_INVALID_ARGUMENT);
}

// The caller's reader as the archive's source: the bytes are those of a
// path and of memory; a failing read is an input/output error; release is
// told once, also when opening fails.
struct CallerBytes {
  std::string bytes;
  std::atomic<int> releases{0};
  std::atomic<uint64_t> failFrom{UINT64_MAX};
};

int ReadCallerBytes(void* user, uint64_t offset, void* buffer, size_t size, size_t* got) {
  auto& caller = *static_cast<CallerBytes*>(user);
  if (offset + size > caller.failFrom) return 1;
  const size_t count = offset >= caller.bytes.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(size, caller.bytes.size() - offset));
  if (count > 0) std::memcpy(buffer, caller.bytes.data() + static_cast<size_t>(offset), count);
  *got = count;
  return 0;
}

void ReleaseCallerBytes(void* user) { ++static_cast<CallerBytes*>(user)->releases; }

TEST(CInterfaceTest, PathMemoryAndTheCallersReaderGiveTheSameEntries) {
  const std::string text = Varied(200000, 1);
  const ArchiveWriter writer({{"docs\\guide.txt", "guide"}, {"big.bin", text, true}, {"empty", ""}});
  TempFolder folder;
  writer.WriteTo(folder / "a.arc");
  const std::string path = (folder / "a.arc").string();
  CallerBytes caller;
  caller.bytes = writer.Bytes();

  btdx_archive* fromPath = nullptr;
  ASSERT_EQ(btdx_archive_open(path.data(), path.size(), nullptr, &fromPath, nullptr), BTDX_OK);
  ArchivePtr a(fromPath);
  ArchivePtr b = OpenMemory(caller.bytes);
  btdx_archive* fromReader = nullptr;
  ASSERT_EQ(btdx_archive_open_reader(caller.bytes.size(), ReadCallerBytes, ReleaseCallerBytes, &caller, nullptr,
                                     &fromReader, nullptr),
            BTDX_OK);
  ArchivePtr c(fromReader);
  for (const btdx_archive* archive : {a.get(), b.get(), c.get()}) {
    btdx_header header{};
    ASSERT_EQ(btdx_archive_header(archive, &header, nullptr), BTDX_OK);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.entry_count, 3u);
    EXPECT_EQ(header.archive_size, caller.bytes.size());
    std::vector<std::string> names;
    ASSERT_EQ(btdx_archive_walk(
                  archive,
                  [](void* user, const btdx_entry* entry) {
                    static_cast<std::vector<std::string>*>(user)->emplace_back(entry->name, entry->name_length);
                    return 0;
                  },
                  &names, nullptr),
              BTDX_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"docs\\guide.txt", "big.bin", "empty"}));
    EXPECT_EQ(ReadWhole(archive, 0), "guide");
    EXPECT_EQ(ReadWhole(archive, 1), text);
    EXPECT_EQ(ReadWhole(archive, 2), "");
    btdx_entry entry{};
    ASSERT_EQ(btdx_archive_entry(archive, 1, &entry, nullptr), BTDX_OK);
    EXPECT_EQ(entry.size, text.size());
    EXPECT_GT(entry.packed_size, 0u);
    EXPECT_EQ(entry.offset, writer.DataOffsets()[1]);
  }
  EXPECT_EQ(caller.releases, 0);
  c.reset();
  EXPECT_EQ(caller.releases, 1);

  // A read that fails half way through the packed entry.
  CallerBytes failing;
  failing.bytes = caller.bytes;
  btdx_archive* opened = nullptr;
  ASSERT_EQ(btdx_archive_open_reader(failing.bytes.size(), ReadCallerBytes, ReleaseCallerBytes, &failing, nullptr,
                                     &opened, nullptr),
            BTDX_OK);
  failing.failFrom = writer.DataOffsets()[1] + 100;
  ArchivePtr broken(opened);
  std::string buffer(text.size(), '\0');
  size_t length = 0;
  const Outcome read = Call(
      [&](btdx_error** e) { return btdx_archive_read(opened, 1, buffer.data(), buffer.size(), &length, e); });
  EXPECT_EQ(read.status, BTDX_ERR_IO) << read.message;
  EXPECT_NE(read.message.find("cannot read"), std::string::npos) << read.message;
  broken.reset();
  EXPECT_EQ(failing.releases, 1);

  // Opening fails: the reader is released all the same, once.
  CallerBytes foreign;
  foreign.bytes = std::string(64, 'z');
  btdx_archive* none = nullptr;
  EXPECT_EQ(btdx_archive_open_reader(foreign.bytes.size(), ReadCallerBytes, ReleaseCallerBytes, &foreign, nullptr,
                                     &none, nullptr),
            BTDX_ERR_NOT_AN_ARCHIVE);
  EXPECT_EQ(foreign.releases, 1);
  EXPECT_EQ(btdx_archive_open_reader(10, nullptr, ReleaseCallerBytes, &foreign, nullptr, &none, nullptr),
            BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(foreign.releases, 2);
}

TEST(CInterfaceTest, PositionsAndBuffersOutOfRangeAreRefusedAndNothingWritten) {
  const std::string bytes = ArchiveWriter({{"a.txt", "alpha"}, {"p.txt", Varied(5000, 2), true}}).Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  size_t length = 77;
  btdx_entry entry{};
  struct Case {
    const char* title;
    std::function<btdx_status(btdx_error**)> call;
    btdx_status status;
  };
  const std::vector<Case> cases{
      {"entry past the end", [&](btdx_error** e) { return btdx_archive_entry(archive.get(), 2, &entry, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"the largest position", [&](btdx_error** e) { return btdx_archive_read(archive.get(), UINT32_MAX, buffer, 8, &length, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"a buffer of none", [&](btdx_error** e) { return btdx_archive_read(archive.get(), 0, buffer, 0, &length, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"a buffer too small", [&](btdx_error** e) { return btdx_archive_read(archive.get(), 0, buffer, 4, &length, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"a packed entry into a small buffer", [&](btdx_error** e) { return btdx_archive_read(archive.get(), 1, buffer, 8, &length, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"decoded name past the end",
       [&](btdx_error** e) { return btdx_archive_decoded_name(archive.get(), 5, buffer, 8, &length, e); },
       BTDX_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Call(c.call);
    EXPECT_EQ(outcome.status, c.status) << c.title << ": " << outcome.message;
    EXPECT_FALSE(outcome.message.empty()) << c.title;
  }
  EXPECT_EQ(std::string(buffer, 8), "########");
  EXPECT_EQ(length, 77u);
  // A huge capacity is only an upper bound.
  std::string large(1 << 16, '\0');
  ASSERT_EQ(btdx_archive_read(archive.get(), 0, large.data(), SIZE_MAX, &length, nullptr), BTDX_OK);
  EXPECT_EQ(large.substr(0, length), "alpha");
  // Reads at or past an entry's end, or of none, give nothing.
  btdx_reader* reader = nullptr;
  ASSERT_EQ(btdx_reader_open(archive.get(), nullptr, &reader, nullptr), BTDX_OK);
  for (const uint64_t offset : {uint64_t{5}, uint64_t{6}, UINT64_MAX}) {
    ASSERT_EQ(btdx_reader_read_at(reader, 0, offset, buffer, 8, &length, nullptr), BTDX_OK);
    EXPECT_EQ(length, 0u) << offset;
  }
  ASSERT_EQ(btdx_reader_read_at(reader, 0, 1, buffer, 0, &length, nullptr), BTDX_OK);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(btdx_reader_read_at(reader, 0, 3, buffer, SIZE_MAX, &length, nullptr), BTDX_OK);
  EXPECT_EQ(std::string(buffer, length), "ha");
  EXPECT_EQ(btdx_reader_read_at(reader, 9, 0, buffer, 8, &length, nullptr), BTDX_ERR_INVALID_ARGUMENT);
  btdx_reader_close(reader);
}

TEST(CInterfaceTest, FindUsesTheRuleThatExtractWritesBy) {
  const std::string bytes = ArchiveWriter({{"docs\\Guide.txt", "first"},
                                           {"docs\\guide.txt", "second"},
                                           {"Docs\\GUIDE.TXT", "third"},
                                           {"data\\one.bin", "1"},
                                           {"data\\two.bin", "2"},
                                           {"..\\escape.txt", "x"}})
                              .Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  // Where the system's names ignore case, the three names are one path,
  // which the last of them owns.
#ifdef _WIN32
  const uint32_t exact = 2;
#else
  const uint32_t exact = 1;
#endif
  const struct {
    std::string asked;
    btdx_status status;
    uint32_t position;
  } cases[] = {
      {"docs/guide.txt", BTDX_OK, exact},          // the exact path
      {"docs\\guide.txt", BTDX_OK, exact},         // either separator
      {"DOCS/GUIDE.txt", BTDX_OK, 2},              // without case: the later record
      {"./docs/./guide.txt", BTDX_OK, exact},      // "." levels dropped
      {"data/o*.bin", BTDX_OK, 3},             // a wildcard that picks one
      {"data/*.bin", BTDX_ERR_INVALID_ARGUMENT, 0},
      {"docs", BTDX_ERR_NOT_FOUND, 0},         // a folder of entries
      {"nothing.txt", BTDX_ERR_NOT_FOUND, 0},
      {"zz*", BTDX_ERR_NOT_FOUND, 0},
      {"../escape.txt", BTDX_ERR_UNSAFE_NAME, 0},  // owned by an entry never written
      {"", BTDX_ERR_INVALID_ARGUMENT, 0},
  };
  for (const auto& c : cases) {
    uint32_t position = 999;
    const Outcome found = Call(
        [&](btdx_error** e) { return btdx_archive_find(archive.get(), c.asked.data(), c.asked.size(), &position, e); });
    EXPECT_EQ(found.status, c.status) << c.asked << ": " << found.message;
    if (c.status == BTDX_OK) {
      EXPECT_EQ(position, c.position) << c.asked;
    } else {
      EXPECT_EQ(position, 999u) << c.asked;
      EXPECT_FALSE(found.message.empty());
    }
  }
  uint32_t position = 0;
  const Outcome folder = Call([&](btdx_error** e) { return btdx_archive_find(archive.get(), "docs", 4, &position, e); });
  EXPECT_NE(folder.message.find("folder"), std::string::npos) << folder.message;
}

TEST(CInterfaceTest, NamesDecodeFromTheCodePageOfTheOptions) {
  const std::string gbk = "\xd6\xd0\xce\xc4\\a.txt";  // 中文\a.txt in GBK
  const std::string bytes = ArchiveWriter({{gbk, "x"}}).Bytes();
  btdx_options* options = nullptr;
  ASSERT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
  const Outcome unknown = Call([&](btdx_error** e) { return btdx_options_set_names(options, "klingon", 7, e); });
  EXPECT_EQ(unknown.status, BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_NE(unknown.message.find("gbk"), std::string::npos) << unknown.message;
  ASSERT_EQ(btdx_options_set_names(options, "GBK", 3, nullptr), BTDX_OK);
  ArchivePtr decoded = OpenMemory(bytes, options);
  btdx_options_free(options);  // the archive keeps what it needs
  ArchivePtr stored = OpenMemory(bytes);
  const std::string utf8 = "\xe4\xb8\xad\xe6\x96\x87\\a.txt";
  for (const size_t capacity : {size_t{0}, size_t{3}, utf8.size(), size_t{64}}) {
    std::string buffer(capacity, '\0');
    size_t length = 0;
    ASSERT_EQ(btdx_archive_decoded_name(decoded.get(), 0, capacity ? buffer.data() : nullptr, capacity, &length,
                                        nullptr),
              BTDX_OK);
    EXPECT_EQ(length, utf8.size());
    EXPECT_EQ(buffer.substr(0, std::min(capacity, length)), utf8.substr(0, std::min(capacity, length)));
  }
  char buffer[64];
  size_t length = 0;
  ASSERT_EQ(btdx_archive_decoded_name(stored.get(), 0, buffer, sizeof buffer, &length, nullptr), BTDX_OK);
  EXPECT_EQ(std::string(buffer, length), gbk);
  uint32_t position = 9;
  EXPECT_EQ(btdx_archive_find(decoded.get(), utf8.data(), utf8.size(), &position, nullptr), BTDX_OK);
  EXPECT_EQ(position, 0u);
}

// The caller's callback stops a piecewise read, a walk and a check.
TEST(CInterfaceTest, ACallbackThatSaysStopStopsTheJob) {
  const std::string big = Varied(3 << 20, 3);
  const std::string bytes =
      ArchiveWriter({{"..\\one", "1"}, {"big.bin", big, true}, {"..\\two", "2"}, {"..\\three", "3"}}).Bytes();
  ArchivePtr archive = OpenMemory(bytes);

  struct Pieces {
    std::string bytes;
    int calls = 0;
    int stopAt = 0;
  };
  const auto take = [](void* user, const void* data, size_t size) {
    auto& pieces = *static_cast<Pieces*>(user);
    pieces.bytes.append(static_cast<const char*>(data), size);
    return ++pieces.calls == pieces.stopAt ? 1 : 0;
  };
  Pieces whole;
  ASSERT_EQ(btdx_archive_read_each(archive.get(), 1, take, &whole, nullptr), BTDX_OK);
  EXPECT_EQ(whole.bytes, big);
  ASSERT_GT(whole.calls, 1);
  Pieces first;
  first.stopAt = 1;
  const Outcome stopped = Call([&](btdx_error** e) { return btdx_archive_read_each(archive.get(), 1, take, &first, e); });
  EXPECT_EQ(stopped.status, BTDX_ERR_STOPPED) << stopped.message;
  EXPECT_EQ(first.calls, 1);

  int walked = 0;
  EXPECT_EQ(btdx_archive_walk(
                archive.get(), [](void* user, const btdx_entry*) { return ++*static_cast<int*>(user) == 2 ? 1 : 0; },
                &walked, nullptr),
            BTDX_ERR_STOPPED);
  EXPECT_EQ(walked, 2);

  struct Problems {
    std::vector<std::pair<uint32_t, btdx_status>> told;
    size_t stopAfter = 0;
  };
  const auto problem = [](void* user, const btdx_entry* entry, btdx_status kind, const char* message, size_t length) {
    auto& problems = *static_cast<Problems*>(user);
    EXPECT_GT(length, 0u);
    EXPECT_NE(message, nullptr);
    problems.told.emplace_back(entry->number, kind);
    return problems.told.size() == problems.stopAfter ? 1 : 0;
  };
  Problems all;
  btdx_verify_summary summary{};
  ASSERT_EQ(btdx_archive_verify(archive.get(), problem, &all, &summary, nullptr), BTDX_OK);
  EXPECT_EQ(all.told, (std::vector<std::pair<uint32_t, btdx_status>>{
                          {1, BTDX_ERR_UNSAFE_NAME}, {3, BTDX_ERR_UNSAFE_NAME}, {4, BTDX_ERR_UNSAFE_NAME}}));
  EXPECT_EQ(summary.entries, 4u);
  EXPECT_EQ(summary.unsafe, 3u);
  EXPECT_EQ(summary.damaged, 0u);
  Problems one;
  one.stopAfter = 1;
  const Outcome check = Call([&](btdx_error** e) { return btdx_archive_verify(archive.get(), problem, &one, nullptr, e); });
  EXPECT_EQ(check.status, BTDX_ERR_STOPPED);
  EXPECT_EQ(one.told.size(), 1u);
}

TEST(CInterfaceTest, VerifyTellsDamagedBytesByKind) {
  const std::string text = Varied(4000, 4);
  const std::string bytes = ArchiveWriter({{"sound.txt", "sound"},
                                           {"short.txt", text, true, RecordClaims{std::nullopt, std::nullopt, 10}},
                                           {"far.bin", "x", false, RecordClaims{1 << 20, std::nullopt, std::nullopt}}})
                                .Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  std::vector<std::pair<uint32_t, btdx_status>> told;
  btdx_verify_summary summary{};
  ASSERT_EQ(btdx_archive_verify(
                archive.get(),
                [](void* user, const btdx_entry* entry, btdx_status kind, const char*, size_t) {
                  static_cast<std::vector<std::pair<uint32_t, btdx_status>>*>(user)->emplace_back(entry->number, kind);
                  return 0;
                },
                &told, &summary, nullptr),
            BTDX_OK);
  EXPECT_EQ(told, (std::vector<std::pair<uint32_t, btdx_status>>{{2, BTDX_ERR_DAMAGED}, {3, BTDX_ERR_DAMAGED}}));
  EXPECT_EQ(summary.damaged, 2u);
  std::string buffer(16, '\0');
  size_t length = 0;
  const Outcome read =
      Call([&](btdx_error** e) { return btdx_archive_read(archive.get(), 1, buffer.data(), buffer.size(), &length, e); });
  EXPECT_EQ(read.status, BTDX_ERR_DAMAGED) << read.message;
}

// A whole read into the caller's buffer inflates there, apart from the
// streaming read that hands out pieces: both come to the same bytes, and
// to the same failure, on sound and damaged entries alike, and the whole
// read writes nothing past the entry's size in a larger buffer.
TEST(CInterfaceTest, AWholeReadAgreesWithTheStreamingReadOnEveryEntry) {
  const std::string text = Varied(300000, 7);
  // Bytes that hardly deflate: a stream longer than the pieces it is read in.
  std::string noise(700000, '\0');
  std::mt19937 random(8);
  for (char& c : noise) c = static_cast<char>(random());
  const std::string stream = ArchiveWriter::Deflate(text);
  const auto length = [](const std::string& bytes) { return static_cast<uint32_t>(bytes.size()); };
  struct Case {
    const char* title;
    StoredFile file;
    btdx_status status;
  };
  const Case cases[] = {
      {"packed text", {"text", text, true}, BTDX_OK},
      {"packed noise", {"noise", noise, true}, BTDX_OK},
      {"packed, empty", {"empty", "", true}, BTDX_OK},
      {"stored", {"stored", noise}, BTDX_OK},
      {"stored, empty", {"nothing", ""}, BTDX_OK},
      {"claims fewer bytes than it inflates to",
       {"over", text, true, RecordClaims{std::nullopt, std::nullopt, 299999}}, BTDX_ERR_DAMAGED},
      {"claims more bytes than it inflates to",
       {"under", text, true, RecordClaims{std::nullopt, std::nullopt, 300001}}, BTDX_ERR_DAMAGED},
      {"its packed size ends inside the stream",
       {"cut", text, true, RecordClaims{std::nullopt, length(stream) - 9, std::nullopt}}, BTDX_ERR_DAMAGED},
      {"bytes left over after the stream",
       {"over", stream + "left", false, RecordClaims{std::nullopt, length(stream) + 4, length(text)}},
       BTDX_ERR_DAMAGED},
      {"no zlib stream at all",
       {"broken", "these bytes are no stream", false, RecordClaims{std::nullopt, 25, 100}}, BTDX_ERR_DAMAGED},
      {"past the end of the archive",
       {"far", text, true, RecordClaims{1 << 24, std::nullopt, std::nullopt}}, BTDX_ERR_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string bytes = ArchiveWriter({c.file}).Bytes();
    ArchivePtr archive = OpenMemory(bytes);
    btdx_entry entry{};
    ASSERT_EQ(btdx_archive_entry(archive.get(), 0, &entry, nullptr), BTDX_OK);
    std::string streamed;
    const Outcome each = Call([&](btdx_error** e) {
      return btdx_archive_read_each(
          archive.get(), 0,
          [](void* user, const void* piece, size_t size) {
            static_cast<std::string*>(user)->append(static_cast<const char*>(piece), size);
            return 0;
          },
          &streamed, e);
    });
    std::string whole(entry.size + 8, '#');
    size_t got = 0;
    const Outcome read =
        Call([&](btdx_error** e) { return btdx_archive_read(archive.get(), 0, whole.data(), whole.size(), &got, e); });
    EXPECT_EQ(read.status, c.status) << read.message;
    EXPECT_EQ(read.status, each.status);
    EXPECT_EQ(read.message, each.message);
    EXPECT_EQ(whole.substr(entry.size), "########");
    if (c.status == BTDX_OK) {
      EXPECT_EQ(got, entry.size);
      EXPECT_EQ(whole.substr(0, got), streamed);
      EXPECT_EQ(streamed, c.file.data);
    }
  }
}

// Reads at random offsets of packed entries, from several threads at once,
// with a cache smaller than the entries: each equals the same bytes of a
// whole read.
TEST(CInterfaceTest, ReadsAtRandomOffsetsEqualTheWholeRead) {
  std::vector<StoredFile> files;
  std::vector<std::string> contents;
  for (uint32_t i = 0; i < 3; ++i) {
    contents.push_back(Varied((5u << 20) + i * 12345, 10 + i));
    files.emplace_back("packed" + std::to_string(i), contents.back(), true);
  }
  files.emplace_back("stored", Varied(300000, 20));
  contents.push_back(files.back().data);
  const std::string bytes = ArchiveWriter(files).Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  for (uint32_t i = 0; i < contents.size(); ++i) ASSERT_EQ(ReadWhole(archive.get(), i), contents[i]) << i;

  btdx_options* options = nullptr;
  ASSERT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
  EXPECT_EQ(btdx_options_set_cache_size(options, 1000, nullptr), BTDX_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(btdx_options_set_cache_size(options, 2 << 20, nullptr), BTDX_OK);
  btdx_reader* reader = nullptr;
  ASSERT_EQ(btdx_reader_open(archive.get(), options, &reader, nullptr), BTDX_OK);
  btdx_options_free(options);
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 random(100 + t);
      std::string buffer;
      for (int read = 0; read < 150; ++read) {
        const uint32_t position = static_cast<uint32_t>(random() % contents.size());
        const std::string& content = contents[position];
        const uint64_t offset = random() % (content.size() + 10);
        const size_t size = static_cast<size_t>(random() % (read % 10 == 0 ? 3 << 20 : 9000));
        buffer.assign(size, '\0');
        size_t got = 0;
        if (btdx_reader_read_at(reader, position, offset, buffer.data(), size, &got, nullptr) != BTDX_OK) {
          ++failures;
          continue;
        }
        const std::string expected = offset >= content.size() ? "" : content.substr(static_cast<size_t>(offset), size);
        if (buffer.substr(0, got) != expected) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  btdx_reader_close(reader);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mismatches, 0);
}

// The cache size bounds what a reader keeps, not what it gives: with the
// least cache and with one larger than memory, reads at random offsets of
// a packed entry larger than the cache give its bytes; a size below the
// least is refused by name, and the options keep the size they had.
TEST(CInterfaceTest, AReaderGivesTheRightBytesWithAnyCacheSizeItTakes) {
  const std::string content = Varied(3 << 20, 30);
  const std::string bytes = ArchiveWriter({{"packed", content, true}}).Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  struct Case {
    const char* title;
    uint64_t cacheBytes;
    btdx_status status;
  };
  const Case cases[] = {
      {"none", 0, BTDX_ERR_INVALID_ARGUMENT},
      {"a byte below the least", (1 << 20) - 1, BTDX_ERR_INVALID_ARGUMENT},
      {"the least", 1 << 20, BTDX_OK},
      {"larger than any memory", UINT64_MAX, BTDX_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    btdx_options* options = nullptr;
    ASSERT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
    // A size refused leaves the one set before: the least, which then reads.
    ASSERT_EQ(btdx_options_set_cache_size(options, 1 << 20, nullptr), BTDX_OK);
    const Outcome set = Call([&](btdx_error** e) { return btdx_options_set_cache_size(options, c.cacheBytes, e); });
    EXPECT_EQ(set.status, c.status) << set.message;
    if (c.status != BTDX_OK) {
      EXPECT_NE(set.message.find("1 MiB"), std::string::npos) << set.message;
    }
    btdx_reader* reader = nullptr;
    ASSERT_EQ(btdx_reader_open(archive.get(), options, &reader, nullptr), BTDX_OK);
    btdx_options_free(options);
    std::mt19937_64 random(c.cacheBytes);
    std::string buffer;
    for (int read = 0; read < 40; ++read) {
      const uint64_t offset = random() % content.size();
      const size_t size = read % 8 == 0 ? 600000 : 4096;
      buffer.assign(size, '\0');
      size_t got = 0;
      const Outcome done = Call([&](btdx_error** e) {
        return btdx_reader_read_at(reader, 0, offset, buffer.data(), size, &got, e);
      });
      ASSERT_EQ(done.status, BTDX_OK) << done.message;
      ASSERT_EQ(buffer.substr(0, got), content.substr(static_cast<size_t>(offset), size)) << offset;
    }
    btdx_reader_close(reader);
  }
}

TEST(CInterfaceTest, ExtractWritesThePickedEntriesBelowTheFolder) {
  const std::string packed = Varied(100000, 5);
  const std::string bytes = ArchiveWriter({{"docs\\guide.txt", "guide"},
                                           {"docs\\notes\\todo.txt", "todo"},
                                           {"data\\numbers.bin", packed, true},
                                           {"..\\escape.txt", "never"}})
                                .Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  TempFolder folder;
  struct Refusals {
    std::vector<std::string> names;
    std::vector<btdx_status> kinds;
  } refusals;
  btdx_options* options = nullptr;
  ASSERT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_workers(options, 2, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_refused(
                options,
                [](void* user, const char* name, size_t length, btdx_status kind, const char* reason, size_t size) {
                  auto& told = *static_cast<Refusals*>(user);
                  told.names.emplace_back(name, length);
                  told.kinds.push_back(kind);
                  EXPECT_GT(size, 0u);
                  EXPECT_NE(reason, nullptr);
                  return 0;
                },
                &refusals, nullptr),
            BTDX_OK);
  const std::string all = (folder / "all").string();
  btdx_extract_summary summary{};
  ASSERT_EQ(btdx_archive_extract(archive.get(), all.data(), all.size(), nullptr, nullptr, 0, options, &summary, nullptr),
            BTDX_OK);
  EXPECT_EQ(summary.written, 3u);
  EXPECT_EQ(summary.refused, 1u);
  EXPECT_EQ(refusals.names, (std::vector<std::string>{"..\\escape.txt"}));
  EXPECT_EQ(refusals.kinds, (std::vector<btdx_status>{BTDX_ERR_REFUSED}));
  EXPECT_EQ(testing::TreeBelow(folder / "all", ""),
            (testing::Tree{{"data/", ""},
                           {"data/numbers.bin", packed},
                           {"docs/", ""},
                           {"docs/guide.txt", "guide"},
                           {"docs/notes/", ""},
                           {"docs/notes/todo.txt", "todo"}}));
  EXPECT_FALSE(std::filesystem::exists(folder / "escape.txt"));

  // Patterns, strip levels and keep.
  const std::string some = (folder / "some").string();
  std::filesystem::create_directories(folder / "some" / "notes");
  testing::WriteWholeFileForTest(folder / "some" / "notes" / "todo.txt", "mine");
  ASSERT_EQ(btdx_options_set_keep(options, 1, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_strip_levels(options, 1, nullptr), BTDX_OK);
  const char* patterns[] = {"DOCS/*", "none*"};
  const size_t lengths[] = {6, 5};
  ASSERT_EQ(btdx_archive_extract(archive.get(), some.data(), some.size(), patterns, lengths, 2, options, &summary,
                                 nullptr),
            BTDX_OK);
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(summary.kept, 1u);
  EXPECT_EQ(summary.unmatched_patterns, 1u);
  EXPECT_EQ(testing::TreeBelow(folder / "some", ""),
            (testing::Tree{{"guide.txt", "guide"}, {"notes/", ""}, {"notes/todo.txt", "mine"}}));
  btdx_options_free(options);
}

// A stop asked from a callback ends the extraction with every file it
// left whole: none half written, none under a temporary name.
TEST(CInterfaceTest, ExtractionStoppedByTheCallerLeavesNoFileHalfWritten) {
  std::vector<StoredFile> files{{"..\\first", "refused"}};
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(Varied(50000, 30 + i));
    files.emplace_back("f" + std::to_string(i), contents.back(), i % 2 == 0);
  }
  const std::string bytes = ArchiveWriter(files).Bytes();
  ArchivePtr archive = OpenMemory(bytes);
  btdx_options* options = nullptr;
  ASSERT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_workers(options, 1, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_refused(
                options, [](void*, const char*, size_t, btdx_status, const char*, size_t) { return 1; }, nullptr,
                nullptr),
            BTDX_OK);
  TempFolder folder;
  const std::string out = (folder / "out").string();
  btdx_extract_summary summary{};
  const Outcome stopped = Call([&](btdx_error** e) {
    return btdx_archive_extract(archive.get(), out.data(), out.size(), nullptr, nullptr, 0, options, &summary, e);
  });
  btdx_options_free(options);
  EXPECT_EQ(stopped.status, BTDX_ERR_STOPPED) << stopped.message;
  EXPECT_LT(summary.written, 40u);
  size_t whole = 0;
  for (const auto& [path, content] : testing::TreeBelow(folder / "out", "")) {
    ASSERT_EQ(path[0], 'f') << "a file not named after an entry: " << path;
    const int index = std::stoi(path.substr(1));
    EXPECT_EQ(content, contents[static_cast<size_t>(index)]) << path;
    ++whole;
  }
  EXPECT_EQ(whole, summary.written);
}

// The fuzz target's promises on its seeds and kept findings, and on the
// catalogue: whole reads, streamed ones and reads at offsets agree.
TEST(CInterfaceTest, TheFuzzTargetsPromisesHoldOnItsSeeds) {
  size_t checked = 0;
  for (const char* folder : {"fuzz/corpus-read", "fuzz/corpus", "fuzz/regressions-extract"}) {
    const std::filesystem::path seeds = std::filesystem::path(BTDX_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(seeds)) continue;
    for (const auto& seed : std::filesystem::directory_iterator(seeds)) {
      const std::string bytes = testing::ReadWholeFile(seed.path());
      EXPECT_EQ(fuzzing::CheckCInterface(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
          << seed.path();
      ++checked;
    }
  }
  for (const ArchiveCase& c : ArchiveCases()) {
    EXPECT_EQ(fuzzing::CheckCInterface(reinterpret_cast<const uint8_t*>(c.archiveBytes.data()), c.archiveBytes.size()),
              "")
        << c.title;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace btdx::lib
