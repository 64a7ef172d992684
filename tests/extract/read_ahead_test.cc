#include "extract/read_ahead.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "format/memory_source.h"

namespace btdx::extract {
namespace {

TEST(ReadAheadTest, FindsOnlyBytesThatWereReadWhole) {
  const format::MemorySource file("0123456789abcdefghij");  // 20 bytes

  const struct {
    const char* what;
    uint64_t fillBegin, fillEnd;  // fillEnd < fillBegin: no fill at all
    bool filled;
    uint64_t offset, size;
    std::optional<std::string> found;
  } cases[] = {
      {"nothing read yet", 1, 0, false, 0, 4, std::nullopt},
      {"inside", 5, 15, true, 6, 3, "678"},
      {"the whole of it", 5, 15, true, 5, 10, "56789abcde"},
      {"empty, at its end", 5, 15, true, 15, 0, ""},
      {"before it", 5, 15, true, 4, 2, std::nullopt},
      {"past its end", 5, 15, true, 14, 2, std::nullopt},
      {"beyond it", 5, 15, true, 16, 1, std::nullopt},
      {"a size that wraps around", 5, 15, true, 6, UINT64_MAX, std::nullopt},
      {"a fill past the file's end holds nothing", 15, 25, false, 0, 2, std::nullopt},
      {"a fill over the limit holds nothing", 0, 17, false, 0, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadAhead ahead(16);
    if (c.fillEnd >= c.fillBegin) {
      ASSERT_TRUE(ahead.Fill(file, 0, 16));  // what a failed fill must drop
      EXPECT_EQ(ahead.Fill(file, c.fillBegin, c.fillEnd), c.filled);
    }
    const auto found = ahead.Find(c.offset, c.size);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(std::string(found->begin(), found->end()), *c.found);
    }
  }
}

// The room taken at the first fill is reused by the later ones: a later,
// larger fill must still hold every byte of its own and none of the
// earlier one's (the sanitized run checks that it stays inside its room).
TEST(ReadAheadTest, AFillLargerThanTheOnesBeforeHoldsItsOwnBytes) {
  const format::MemorySource file("0123456789abcdefghij");

  ReadAhead ahead(16);
  ASSERT_TRUE(ahead.Fill(file, 0, 4));
  ASSERT_TRUE(ahead.Fill(file, 4, 20));
  const auto found = ahead.Find(4, 16);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string(found->begin(), found->end()), "456789abcdefghij");
  EXPECT_FALSE(ahead.Find(0, 4).has_value());
}

}  // namespace
}  // namespace btdx::extract
