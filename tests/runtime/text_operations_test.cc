/*
 * Checks the text helpers with literal inputs: making text from bytes, numbers and buffers,
 * cutting from either end, searching backwards and splitting. The tests share no state and can run
 * in any order. Split results pass through one helper that turns the text array into plain
 * strings, so that a failed comparison prints the pieces.
 */
#include "runtime/text_operations.h"

#include <gtest/gtest.h>

#include <vector>

namespace btdx {
namespace {

using platform::CharacterStep;

std::vector<std::string> Pieces(const TextArray& array) {
  std::vector<std::string> pieces;
  for (const Text& piece : array) pieces.push_back(piece.Bytes());
  return pieces;
}

TEST(TextTest, MadeFromBytesEndsAtFirstZero) {
  // The explicit length 5 carries the zero byte and "cd" into the call; a plain literal would
  // already end at "ab".
  EXPECT_EQ(Text(std::string_view("ab\0cd", 5)).Bytes(), "ab");
  EXPECT_EQ(TextFromBytes("ab\0cd", 5), Text("ab"));
  EXPECT_TRUE(TextFromBytes("abc", 0).IsEmpty());
  EXPECT_TRUE(TextFromBytes("abc", -3).IsEmpty());
}

TEST(TextTest, ToTextOfNumbersAndBuffers) {
  EXPECT_EQ(ToText(-5), Text("-5"));
  EXPECT_EQ(ToText(12), Text("12"));
  EXPECT_EQ(ToText(INT32_MIN), Text("-2147483648"));
  // The three zero bytes of padding are dropped, while a buffer without a zero, as in the "GNRL"
  // check below, is used to its full length.
  EXPECT_EQ(ToText(ByteBuffer("BTDX\0\0\0", 7)), Text("BTDX"));
  EXPECT_TRUE(ToText(ByteBuffer("\0BTDX", 5)).IsEmpty());
  EXPECT_EQ(ToText(ByteBuffer("GNRL", 4)), Text("GNRL"));
}

TEST(TextTest, LeftRightAndSpaces) {
  struct Case { int32_t count; const char* left; const char* right; };
  // A count above the length gives the whole text, and a count of zero or less gives empty text.
  for (const Case& c : std::vector<Case>{
           {5, "abc", "abc"}, {3, "abc", "abc"}, {2, "ab", "bc"},
           {1, "a", "c"}, {0, "", ""}, {-1, "", ""}}) {
    EXPECT_EQ(TextLeft("abc", c.count), Text(c.left)) << c.count;
    EXPECT_EQ(TextRight("abc", c.count), Text(c.right)) << c.count;
  }
  EXPECT_TRUE(TextRight("", 3).IsEmpty());
  EXPECT_EQ(SpaceText(3), Text("   "));
  EXPECT_TRUE(SpaceText(0).IsEmpty());
  EXPECT_TRUE(SpaceText(-2).IsEmpty());
}

TEST(TextTest, FindTextReverse) {
  // Positions count from 1, from the start of the text: the last backslash is the fifth byte. -1
  // means not found.
  EXPECT_EQ(FindTextReverse("C:\\x\\y.bin", "\\"), 5);
  EXPECT_EQ(FindTextReverse("abcabc", "abc"), 4);
  EXPECT_EQ(FindTextReverse("abc", "abc"), 1);
  EXPECT_EQ(FindTextReverse("abc", "ABC"), -1);  // case-sensitive
  EXPECT_EQ(FindTextReverse("abc", "abcd"), -1);
  EXPECT_EQ(FindTextReverse("", "a"), -1);
  EXPECT_EQ(FindTextReverse("abc", ""), -1);
  // Blind to double-byte characters: the trail byte 0x5C counts.
  EXPECT_EQ(FindTextReverse("a\x81\\b", "\\"), 3);
}

TEST(SplitTextTest, SplitsAtEverySeparator) {
  struct Case { const char* text; const char* separator; std::vector<std::string> pieces; };
  // A separator at the very end adds no empty piece, so "a," gives one piece and "a,," gives two.
  // Empty text gives no pieces.
  for (const Case& c : std::vector<Case>{
           {"a,b,,c", ",", {"a", "b", "", "c"}},
           {"", ",", {}},
           {",a", ",", {"", "a"}},
           {"a,", ",", {"a"}},
           {"a,,", ",", {"a", ""}},
           {",", ",", {""}},
           {"abc", ",", {"abc"}},
           {"a::b:c", "::", {"a", "b:c"}},
           {"C:\\Work\\Data\\docs\\guide\\intro.txt", "\\",
            {"C:", "Work", "Data", "docs", "guide", "intro.txt"}},
       }) {
    // These inputs are pure ASCII, so both ways of stepping must agree.
    for (CharacterStep step : {CharacterStep::kDoubleByteLead, CharacterStep::kSingleByte}) {
      EXPECT_EQ(Pieces(SplitText(c.text, c.separator, step)), c.pieces) << c.text;
    }
  }
}

TEST(SplitTextTest, DoubleByteStepNeverSplitsInsideACharacter) {
  // 0x95 0x5C is one double-byte character whose second byte is "\".
  const Text path("a\\\x95\\b\\c");
  // The walk steps over 0x95 and the byte after it together, so two of the three backslashes
  // split.
  EXPECT_EQ(Pieces(SplitText(path, "\\", CharacterStep::kDoubleByteLead)),
            (std::vector<std::string>{"a", "\x95\\b", "c"}));
  EXPECT_EQ(Pieces(SplitText(path, "\\", CharacterStep::kSingleByte)),
            (std::vector<std::string>{"a", "\x95", "b", "c"}));
  // A lead byte that is the last byte ends the walk and stays in the piece.
  EXPECT_EQ(Pieces(SplitText("a\\b\x95", "\\", CharacterStep::kDoubleByteLead)),
            (std::vector<std::string>{"a", "b\x95"}));
}

}  // namespace
}  // namespace btdx
