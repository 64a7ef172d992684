/*
 * Checks making zeroed buffers and cutting pieces from the front or middle of a buffer, mainly at
 * the edges: counts past the end are cut short, and counts of zero or less give an empty result.
 */
#include "runtime/byte_operations.h"

#include <gtest/gtest.h>

#include <numeric>

namespace btdx {
namespace {

// Each byte equals its one-based position, so expected bytes read as positions; past 255 the
// values would wrap to 0.
ByteBuffer Counting(int32_t length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return ByteBuffer(bytes);
}

TEST(ByteOperationsTest, BlankBytesAreZero) {
  const ByteBuffer blank = BlankBytes(5);
  EXPECT_EQ(blank.Bytes(), std::vector<uint8_t>(5, 0));
  EXPECT_TRUE(BlankBytes(0).IsEmpty());
  EXPECT_TRUE(BlankBytes(-1).IsEmpty());
}

TEST(ByteOperationsTest, BytesLeft) {
  EXPECT_EQ(BytesLeft(Counting(4), 2).Bytes(), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(BytesLeft(Counting(4), 9), Counting(4));
  EXPECT_TRUE(BytesLeft(Counting(4), 0).IsEmpty());
  EXPECT_TRUE(BytesLeft(ByteBuffer(), 3).IsEmpty());
}

TEST(ByteOperationsTest, BytesMid) {
  struct Case { int32_t start; int32_t count; std::vector<uint8_t> bytes; };
  for (const Case& c : std::vector<Case>{
           {9, 5, {9, 10}},
           {11, 1, {}},
           {12, 1, {}},
           {1, 3, {1, 2, 3}},
           {0, 2, {1, 2}},
           {-4, 2, {1, 2}},
           {10, 1, {10}},
           {3, 0, {}},
           {3, -1, {}},
       }) {
    // Starts below 1 act as 1 without shortening the count: start -4 with count 2 still gives
    // bytes 1 and 2.
    EXPECT_EQ(BytesMid(Counting(10), c.start, c.count).Bytes(), c.bytes)
        << "start " << c.start << " count " << c.count;
  }
  EXPECT_TRUE(BytesMid(ByteBuffer(), 1, 1).IsEmpty());
}

}  // namespace
}  // namespace btdx
