#include "format/name_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "platform/files/file.h"

namespace btdx::format {
namespace {

TEST(NameDecoderTest, DecodesFromTheNamedCodePage) {
  const struct {
    const char* encoding;
    std::string stored;
    std::string text;
  } cases[] = {
      {"gbk", "\xd6\xd0\xce\xc4.txt", "\xe4\xb8\xad\xe6\x96\x87.txt"},
      {"GBK", "docs\\\xd6\xd0.txt", "docs\\\xe4\xb8\xad.txt"},
      // A trail byte of 0x5C belongs to its character, not a separator.
      {"gbk", "\x81\x5c\\x.txt", "\xe4\xb9\x97\\x.txt"},
      {"cp936", "\xce\xc4", "\xe6\x96\x87"},
      {"cp1252", "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
      {"windows-1252", "\xe9", "\xc3\xa9"},
      {"utf-8", "\xc3\xa9", "\xc3\xa9"},
      {"gbk", "plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    const Result<NameDecoder> decoder = NameDecoder::ForEncoding(c.encoding);
    ASSERT_TRUE(decoder.ok()) << c.encoding << ": " << decoder.error().message;
    EXPECT_TRUE(decoder->decodes());
    EXPECT_EQ(decoder->Decode(c.stored), c.text) << c.encoding << " " << c.stored;
  }
}

TEST(NameDecoderTest, BytesTheCodePageCannotReadAreMarkedNotDropped) {
  const Result<NameDecoder> gbk = NameDecoder::ForEncoding("gbk");
  ASSERT_TRUE(gbk.ok());
  // A lead byte cut by the end of the name.
  const std::string text = gbk->Decode("ab\xd6");
  EXPECT_TRUE(text.starts_with("ab")) << text;
  EXPECT_GT(text.size(), 2u) << "the cut character leaves a mark";
}

TEST(NameDecoderTest, WithoutAnEncodingTheStoredBytesStay) {
  const NameDecoder raw;
  EXPECT_FALSE(raw.decodes());
  EXPECT_EQ(raw.Decode("\xd6\xd0\\x"), "\xd6\xd0\\x");
}

TEST(NameDecoderTest, DisplayUsesThePlatformSeparator) {
  const std::string sep(1, platform::PathSeparator());
  EXPECT_EQ(NameDecoder().Display("docs\\guide/intro.txt"), "docs" + sep + "guide" + sep + "intro.txt");
  const Result<NameDecoder> gbk = NameDecoder::ForEncoding("gbk");
  ASSERT_TRUE(gbk.ok());
  EXPECT_EQ(gbk->Display("\x81\x5c\\x.txt"), "\xe4\xb9\x97" + sep + "x.txt");
}

// Into a caller's buffer, as much as it holds, the whole length told:
// the same name as the string, decoded or not, cut anywhere.
TEST(NameDecoderTest, DisplayIntoABufferGivesTheSameNameCutToItsSize) {
  const Result<NameDecoder> gbk = NameDecoder::ForEncoding("gbk");
  ASSERT_TRUE(gbk.ok());
  const NameDecoder raw;
  const struct {
    const char* title;
    const NameDecoder& decoder;
    std::string stored;
  } cases[] = {
      {"stored bytes", raw, "docs\\guide/intro.txt"},
      {"decoded", gbk.value(), "\x81\x5c\\x.txt"},
      {"empty", raw, ""},
  };
  for (const auto& c : cases) {
    const std::string whole = c.decoder.Display(c.stored);
    for (size_t capacity = 0; capacity <= whole.size() + 2; ++capacity) {
      std::string buffer(capacity, '#');
      EXPECT_EQ(c.decoder.Display(c.stored, std::span(buffer.data(), buffer.size())), whole.size()) << c.title;
      const size_t filled = std::min(capacity, whole.size());
      EXPECT_EQ(buffer, whole.substr(0, filled) + std::string(capacity - filled, '#')) << c.title << ", " << capacity;
    }
  }
}

TEST(NameDecoderTest, AnUnknownEncodingListsTheKnownOnes) {
  const Result<NameDecoder> decoder = NameDecoder::ForEncoding("klingon");
  ASSERT_FALSE(decoder.ok());
  EXPECT_NE(decoder.error().message.find("unknown encoding 'klingon'"), std::string::npos);
  EXPECT_NE(decoder.error().message.find("gbk"), std::string::npos);
  EXPECT_NE(decoder.error().message.find("cp1252"), std::string::npos);
  for (const std::string& known : NameDecoder::KnownEncodings()) {
    EXPECT_TRUE(NameDecoder::ForEncoding(known).ok()) << known;
  }
}

}  // namespace
}  // namespace btdx::format
