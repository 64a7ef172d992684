// What the btdx program shows of an archive, as every caller of the
// library gets it: shown names, the entries that patterns pick, and what
// each path asked for leads to; through the C interface and the C++ one.
#include "btdx/btdx.h"
#include "btdx/btdx.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_writer.h"

namespace btdx::lib {
namespace {

using testing::ArchiveWriter;

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The text with '/' as the system shows levels.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '/') c = kSeparator;
  }
  return text;
}

// The status of a call and the message of its error object.
std::pair<btdx_status, std::string> Outcome(const std::function<btdx_status(btdx_error**)>& call) {
  btdx_error* error = nullptr;
  const btdx_status status = call(&error);
  std::string message = error != nullptr ? btdx_error_message(error, nullptr) : "";
  if (status != BTDX_OK) {
    EXPECT_NE(error, nullptr) << "a failure without an error object";
    if (error != nullptr) {
      EXPECT_EQ(btdx_error_code(error), status);
    }
  } else {
    EXPECT_EQ(error, nullptr) << "an error object on success";
  }
  btdx_error_free(error);
  return {status, message};
}

// A name's levels, a packed entry, a later record of a path in another
// case, and a name that may never be written.
std::string Catalogue() {
  return ArchiveWriter({{"docs\\Guide.txt", "first guide"},
                        {"docs\\notes\\todo.txt", "todo"},
                        {"data\\one.bin", std::string(5000, '1'), true},
                        {"DOCS\\GUIDE.TXT", "second guide"},
                        {"..\\escape.txt", "x"},
                        {"data\\two.bin", "2"}})
      .Bytes();
}

TEST(ShowingTest, ShownNamesAreDecodedWithTheSystemsSeparator) {
  const std::string cp1252 = "caf\xe9\\men\xfc.txt";
  const std::string bytes = ArchiveWriter({{"docs\\notes\\todo.txt", "t"}, {cp1252, "c"}, {"plain.txt", "p"}}).Bytes();
  const Archive stored = Archive::OpenMemory(bytes);
  Options options;
  options.names("cp1252");
  const Archive decoded = Archive::OpenMemory(bytes, &options);
  const struct {
    const char* title;
    const Archive& archive;
    uint32_t position;
    std::string shown;
  } cases[] = {
      {"levels", stored, 0, Shown("docs/notes/todo.txt")},
      {"stored bytes as they are", stored, 1, Shown("caf\xe9/men\xfc.txt")},
      {"decoded from the code page", decoded, 1, Shown("caf\xc3\xa9/men\xc3\xbc.txt")},
      {"one level", decoded, 2, "plain.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownName(c.archive, c.archive[c.position]), c.shown) << c.title;
    // The C interface tells the whole length whatever the buffer holds.
    for (const size_t capacity : {size_t{0}, size_t{4}, c.shown.size(), c.shown.size() + 10}) {
      std::string buffer(capacity, '#');
      size_t length = 0;
      ASSERT_EQ(btdx_archive_shown_name(c.archive.get(), c.position, capacity ? buffer.data() : nullptr, capacity,
                                        &length, nullptr),
                BTDX_OK)
          << c.title;
      EXPECT_EQ(length, c.shown.size()) << c.title;
      const size_t filled = std::min(capacity, length);
      EXPECT_EQ(buffer.substr(0, filled), c.shown.substr(0, filled)) << c.title << ", capacity " << capacity;
      EXPECT_EQ(buffer.substr(filled), std::string(capacity - filled, '#')) << c.title << ", past the name";
    }
  }
  // A buffer reused from a short name to a longer one and back.
  std::string shown = "x";
  ShownName(stored, 2, shown);
  EXPECT_EQ(shown, "plain.txt");
  ShownName(stored, 0, shown);
  EXPECT_EQ(shown, Shown("docs/notes/todo.txt"));
  ShownName(stored, 2, shown);
  EXPECT_EQ(shown, "plain.txt");
  const auto [status, message] = Outcome([&](btdx_error** e) {
    size_t length = 0;
    return btdx_archive_shown_name(stored.get(), 3, nullptr, 0, &length, e);
  });
  EXPECT_EQ(status, BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_NE(message.find("position 3"), std::string::npos) << message;
}

// A walk and names into a reused buffer: what a listing of many entries
// takes, the same entries and names as one by one.
TEST(ShowingTest, AWalkAndReusedNamesGiveWhatOneByOneGives) {
  const std::string cp1252 = "caf\xe9\\a-rather-long-name-that-takes-the-heap.txt";
  const std::string bytes = ArchiveWriter({{"short.txt", "s"}, {cp1252, "c", true}, {"x", "x"}}).Bytes();
  Options options;
  options.names("cp1252");
  const Archive archive = Archive::OpenMemory(bytes, &options);
  std::vector<uint32_t> walked;
  std::string decoded = "left over from before";
  Walk(archive, [&](const Entry& entry) {
    const Entry single = archive[entry.position];
    EXPECT_EQ(entry.name, single.name);
    EXPECT_EQ(entry.size, single.size);
    EXPECT_EQ(entry.packedSize, single.packedSize);
    EXPECT_EQ(entry.offset, single.offset);
    DecodedName(archive, entry.position, decoded);
    EXPECT_EQ(decoded, archive.decodedName(single)) << entry.number;
    walked.push_back(entry.number);
    return true;
  });
  EXPECT_EQ(walked, (std::vector<uint32_t>{1, 2, 3}));
  walked.clear();
  try {
    Walk(archive, [&](const Entry& entry) {
      walked.push_back(entry.number);
      return entry.number < 2;
    });
    ADD_FAILURE() << "a walk told to stop went on";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_STOPPED);
  }
  EXPECT_EQ(walked, (std::vector<uint32_t>{1, 2}));
}

TEST(ShowingTest, PatternsPickAsExtractPicksAndTellWhichPickedNothing) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  const struct {
    const char* title;
    std::vector<std::string_view> patterns;
    std::vector<unsigned char> picked;
    std::vector<std::string> unmatched;
  } cases[] = {
      {"none: every entry", {}, {1, 1, 1, 1, 1, 1}, {}},
      {"a whole name", {"data\\two.bin"}, {0, 0, 0, 0, 0, 1}, {}},
      {"either separator, any case", {"Docs/guide.*"}, {1, 0, 0, 1, 0, 0}, {}},
      {"a star crosses levels", {"docs*"}, {1, 1, 0, 1, 0, 0}, {}},
      {"an unsafe name is still picked", {"..*"}, {0, 0, 0, 0, 1, 0}, {}},
      {"several, one picking nothing", {"*.bin", "*.png", "zz?"}, {0, 0, 1, 0, 0, 1}, {"*.png", "zz?"}},
      {"patterns that overlap", {"data*", "*one*"}, {0, 0, 1, 0, 0, 1}, {}},
  };
  for (const auto& c : cases) {
    const Picked picked = Pick(archive, c.patterns);
    EXPECT_EQ(picked.entries, c.picked) << c.title;
    EXPECT_EQ(picked.unmatched, c.unmatched) << c.title;
  }
  // Names decoded from a code page are what the patterns match.
  const std::string cp1252 = "caf\xe9.txt";
  const std::string named = ArchiveWriter({{cp1252, "c"}, {"other.txt", "o"}}).Bytes();
  Options options;
  options.names("cp1252");
  const std::vector<std::string_view> accented{"caf\xc3\xa9*"};
  EXPECT_EQ(Pick(Archive::OpenMemory(named, &options), accented).entries, (std::vector<unsigned char>{1, 0}));
  EXPECT_EQ(Pick(Archive::OpenMemory(named), accented).entries, (std::vector<unsigned char>{0, 0}));
}

TEST(ShowingTest, PickingRefusesAShortPlaceAndStopsWhenTold) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  const char* patterns[] = {"*.bin", "nothing", "neither"};
  const size_t lengths[] = {5, 7, 7};
  std::vector<unsigned char> picked(5, 7);
  const auto [shortStatus, shortMessage] = Outcome([&](btdx_error** e) {
    return btdx_archive_pick(archive.get(), patterns, lengths, 1, picked.data(), picked.size(), nullptr, nullptr, e);
  });
  EXPECT_EQ(shortStatus, BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_NE(shortMessage.find("6 entries"), std::string::npos) << shortMessage;
  EXPECT_EQ(picked, std::vector<unsigned char>(5, 7)) << "written in spite of the refusal";

  picked.assign(6, 7);
  std::vector<std::string> heard;
  const auto [stopped, stopMessage] = Outcome([&](btdx_error** e) {
    return btdx_archive_pick(
        archive.get(), patterns, lengths, 3, picked.data(), picked.size(),
        [](void* user, const char* pattern, size_t length) {
          static_cast<std::vector<std::string>*>(user)->emplace_back(pattern, length);
          return 1;
        },
        &heard, e);
  });
  EXPECT_EQ(stopped, BTDX_ERR_STOPPED) << stopMessage;
  EXPECT_EQ(heard, std::vector<std::string>{"nothing"});
  EXPECT_EQ(picked, (std::vector<unsigned char>{0, 0, 1, 0, 0, 1})) << "marked before the report";

  const char* nullPattern[] = {nullptr};
  const size_t nullLength[] = {3};
  EXPECT_EQ(Outcome([&](btdx_error** e) {
              return btdx_archive_pick(archive.get(), nullPattern, nullLength, 1, picked.data(), picked.size(),
                                       nullptr, nullptr, e);
            }).first,
            BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Outcome([&](btdx_error** e) {
              return btdx_archive_pick(nullptr, patterns, lengths, 1, picked.data(), picked.size(), nullptr, nullptr,
                                       e);
            }).first,
            BTDX_ERR_INVALID_ARGUMENT);
}

// One step of a look-up as the test writes it down.
struct Step {
  size_t asked;
  btdx_found kind;
  int position;  // -1: no entry
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "{asked " << step.asked << ", kind " << step.kind << ", position " << step.position << "}";
}

TEST(ShowingTest, LookingUpTellsWhatEachPathLeadsToInTheOrderAsked) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  // Where the system's names ignore case, the two guides are one path,
  // which the later record owns.
#ifdef _WIN32
  const int exact = 3;
  const std::vector<Step> firstGuide;
#else
  const int exact = 0;
  const std::vector<Step> firstGuide{{0, BTDX_FOUND_ENTRY, 0}};
#endif
  std::vector<Step> every = firstGuide;
  every.insert(every.end(), {{0, BTDX_FOUND_ENTRY, 1}, {0, BTDX_FOUND_ENTRY, 2}, {0, BTDX_FOUND_ENTRY, 3},
                             {0, BTDX_FOUND_UNSAFE, 4}, {0, BTDX_FOUND_ENTRY, 5}});
  const struct {
    const char* title;
    std::vector<std::string_view> asked;
    std::vector<Step> steps;
  } cases[] = {
      {"the exact path", {"docs/Guide.txt"}, {{0, BTDX_FOUND_ENTRY, exact}}},
      {"without case, the later record", {"docs/guide.TXT"}, {{0, BTDX_FOUND_ENTRY, 3}}},
      {"a packed entry, either separator", {"data\\one.bin"}, {{0, BTDX_FOUND_ENTRY, 2}}},
      {"a folder of entries", {"docs/notes"}, {{0, BTDX_FOUND_FOLDER, -1}}},
      {"no such path", {"nothing.txt"}, {{0, BTDX_FOUND_NOTHING, -1}}},
      {"wildcards that pick nothing", {"*.png"}, {{0, BTDX_FOUND_NO_MATCH, -1}}},
      {"wildcards: each path once, in record order", {"*"}, every},
      {"an entry that is never written", {"../escape.txt"}, {{0, BTDX_FOUND_UNSAFE, 4}}},
      {"several, in the order asked",
       {"data/two.bin", "missing", "data/*.bin"},
       {{0, BTDX_FOUND_ENTRY, 5}, {1, BTDX_FOUND_NOTHING, -1}, {2, BTDX_FOUND_ENTRY, 2}, {2, BTDX_FOUND_ENTRY, 5}}},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps;
    LookUp(archive, c.asked, [&](const Found& found) {
      steps.push_back({found.asked, found.kind, found.entry ? static_cast<int>(found.entry->position) : -1});
      EXPECT_EQ(found.reason.empty(), found.kind != BTDX_FOUND_UNSAFE) << c.title << ": the reason";
      return true;
    });
    EXPECT_EQ(steps, c.steps) << c.title;
  }
}

TEST(ShowingTest, ALookUpReadsWhatItFindsAndStopsWhenTold) {
  const std::string bytes = Catalogue();
  const Archive archive = Archive::OpenMemory(bytes);
  const std::vector<std::string_view> asked{"data/*.bin", "docs/notes/todo.txt"};
  std::string read;
  LookUp(archive, asked, [&](const Found& found) {
    archive.readEach(*found.entry, [&](std::span<const char> piece) {
      read.append(piece.data(), piece.size());
      return true;
    });
    read += '|';
    return true;
  });
  EXPECT_EQ(read, std::string(5000, '1') + "|2|todo|");

  size_t heard = 0;
  try {
    LookUp(archive, asked, [&](const Found&) { return ++heard < 2; });
    ADD_FAILURE() << "a look-up told to stop went on";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), BTDX_ERR_STOPPED) << error.what();
  }
  EXPECT_EQ(heard, 2u);
  // The callback's own exception comes out of the look-up.
  EXPECT_THROW(LookUp(archive, asked, [](const Found&) -> bool { throw std::out_of_range("the caller's"); }),
               std::out_of_range);

  const char* nullPath[] = {nullptr};
  const size_t nullLength[] = {1};
  const auto [status, message] = Outcome([&](btdx_error** e) {
    return btdx_archive_look_up(
        archive.get(), nullPath, nullLength, 1, [](void*, size_t, btdx_found, const btdx_entry*, const char*, size_t) {
          return 0;
        },
        nullptr, e);
  });
  EXPECT_EQ(status, BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_NE(message.find("null"), std::string::npos) << message;
  EXPECT_EQ(Outcome([&](btdx_error** e) { return btdx_archive_look_up(archive.get(), nullptr, nullptr, 0, nullptr, nullptr, e); })
                .first,
            BTDX_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace btdx::lib
