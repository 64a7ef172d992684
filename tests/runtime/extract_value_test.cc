/*
 * Checks reading typed values out of a byte buffer at a one-based position. Passing a pointer
 * makes the position a cursor that moves past what was read, or becomes -1 once the buffer is used
 * up; a plain number or no position just reads. The results go through AsNumber or AsText, which
 * must fit the requested type.
 */
#include "runtime/extract_value.h"

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace btdx {
namespace {

using btdx::testing::RunInChild;

TEST(ExtractValueTest, NumbersWithAPositionVariable) {
  const ByteBuffer four("\x01\x02\x03\x04", 4);
  struct Case { ValueType type; int32_t start; int64_t value; int32_t after; };
  for (const Case& c : std::vector<Case>{
           {ValueType::kInt16, 1, 0x0201, 3},
           {ValueType::kInt16, 3, 0x0403, -1},  // reads the last bytes exactly
           {ValueType::kInt16, 4, 0x0004, -1},  // one byte left: it is the low byte
           {ValueType::kInt16, 5, 0, -1},       // nothing left
           {ValueType::kInt16, 0, 0, -1},
           {ValueType::kInt16, -1, 0, -1},
           {ValueType::kInt32, 1, 0x04030201, -1},
           {ValueType::kInt32, 2, 0x040302, -1},
           {ValueType::kInt64, 1, 0x04030201, -1},
       }) {
    int32_t cursor = c.start;
    EXPECT_EQ(AsNumber(ExtractValue(four, c.type, &cursor)), c.value) << c.start;
    EXPECT_EQ(cursor, c.after) << c.start;
  }
  // A byte remains after this read, so the cursor moves from 1 to 3 and not to -1.
  const ByteBuffer three("\x05\x00\x41", 3);
  int32_t cursor = 1;
  EXPECT_EQ(AsNumber(ExtractValue(three, ValueType::kInt16, &cursor)), 5);
  EXPECT_EQ(cursor, 3);
}

TEST(ExtractValueTest, SignsAndOmittedOrNumberPositions) {
  const ByteBuffer bytes("\xff\xff\xff\xff\xff\xff\xff\xff\x07", 9);
  EXPECT_EQ(AsNumber(ExtractValue(bytes, ValueType::kInt16)), -1);
  EXPECT_EQ(AsNumber(ExtractValue(bytes, ValueType::kInt32)), -1);
  EXPECT_EQ(AsNumber(ExtractValue(bytes, ValueType::kInt64)), -1);
  // Only ff and 07 are left from position 8. The missing high bytes count as zero, so the result
  // is positive, unlike the full reads above.
  EXPECT_EQ(AsNumber(ExtractValue(bytes, ValueType::kInt32, 8)), 0x07ff);
  EXPECT_EQ(AsNumber(ExtractValue(ByteBuffer(), ValueType::kInt32)), 0);
}

TEST(ExtractValueTest, Texts) {
  // The explicit length keeps the bytes after the embedded zero.
  const ByteBuffer bytes("ab\0c", 4);
  int32_t cursor = 1;
  EXPECT_EQ(AsText(ExtractValue(bytes, ValueType::kText, &cursor)), Text("ab"));
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(AsText(ExtractValue(bytes, ValueType::kText, &cursor)), Text("c"));
  // The last text has no zero byte after it, so it ends with the buffer.
  EXPECT_EQ(cursor, -1);
  cursor = 3;  // an empty text still moves past its zero byte
  EXPECT_TRUE(AsText(ExtractValue(bytes, ValueType::kText, &cursor)).IsEmpty());
  EXPECT_EQ(cursor, 4);
}

TEST(ExtractValueTest, AValueOfTheWrongKindIsARuntimeError) {
  const ByteBuffer bytes("ab", 2);
  // The error ends the process, so it runs in a child. The exit code is 0 even then, which leaves
  // the error text as the evidence.
  const auto number = RunInChild([&] { AsNumber(ExtractValue(bytes, ValueType::kText)); });
  EXPECT_EQ(number.exitCode, 0);
  EXPECT_NE(number.err.find("program internal error number is 2. \r\n"), std::string::npos);
  const auto text = RunInChild([&] { AsText(ExtractValue(bytes, ValueType::kInt16)); });
  EXPECT_NE(text.err.find("program internal error number is 5. \r\n"), std::string::npos);
}

}  // namespace
}  // namespace btdx
