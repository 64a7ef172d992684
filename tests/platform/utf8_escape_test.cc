#include "platform/text/utf8_escape.h"

#include <gtest/gtest.h>

namespace btdx::platform {
namespace {

TEST(Utf8EscapeTest, ValidUtf8DecodesNormally) {
  EXPECT_EQ(DecodeUtf8Escaped("a\xc3\xa9\xe8\xa1\xa8\xf0\x9f\x98\x80"), u"a\u00e9\u8868\U0001F600");
}

TEST(Utf8EscapeTest, EveryByteStringSurvivesTheRoundTrip) {
  const std::vector<std::string> names = {
      "\xff", "\xb1\xed\xb8\xf1",         // GBK
      "\xc0\xaf",                          // an overlong "/"
      "\xed\xa0\x80", "\xed\xb2\x80",      // encoded surrogates
      "\xf4\x90\x80\x80",                  // beyond U+10FFFF
      "\xe8\xa1", "a\x80" "b", "\xc3",     // cut sequences and lone trail bytes
  };
  for (const std::string& name : names) {
    const std::u16string units = DecodeUtf8Escaped(name);
    EXPECT_EQ(EncodeUtf8Escaped(units), name);
  }
  // A byte that cannot be decoded becomes 0xDC00 plus its value.
  EXPECT_EQ(DecodeUtf8Escaped("\xff"), u"\xdcff");
  // These bytes spell U+DC80, itself the escape for byte 0x80. Decoded as one unit they would come
  // back as that single byte, so each is escaped.
  EXPECT_EQ(DecodeUtf8Escaped("\xed\xb2\x80"), u"\xdced\xdcb2\xdc80");
  // Every single byte too.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(one)), one) << b;
  }
}

}  // namespace
}  // namespace btdx::platform
