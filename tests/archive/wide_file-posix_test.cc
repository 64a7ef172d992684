// Wide paths where the system code page is UTF-8.
#include "archive/wide_file.h"

#include <gtest/gtest.h>

#include "runtime/text_operations.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using btdx::testing::TempFolder;
using btdx::testing::WriteWholeFileForTest;

std::u16string Units(const ByteBuffer& wide) {
  std::u16string units;
  for (int32_t i = 0; i + 1 < wide.Length(); i += 2) {
    units.push_back(static_cast<char16_t>(wide[i] | (wide[i + 1] << 8)));
  }
  return units;
}

TEST(WideFileTest, ToWideTextEndsInOneNulUnit) {
  EXPECT_EQ(Units(ToWideText("ab")), std::u16string(u"ab\0", 3));
  EXPECT_EQ(ToWideText("").Length(), 2);
  EXPECT_EQ(WideLength(ToWideText("ntdll.dll")), 9);
  EXPECT_EQ(ToWideText("ntdll.dll").Length(), 20);
  EXPECT_EQ(Units(ToWideText("\xe8\xa1\xa8")), std::u16string(u"\u8868\0", 2));
  EXPECT_EQ(WideLength(ByteBuffer("a\0b\0\0\0c\0", 8)), 2);
  EXPECT_EQ(WideLength(ByteBuffer("a\0b", 3)), 1);  // no NUL unit: the count still ends
}

TEST(WideFileTest, ANameThatIsNotUtf8OpensByItsExactBytes) {
  TempFolder folder;
  const std::string name = "\xb1\xed\xff-\xc0\xaf";
  WriteWholeFileForTest(folder.Path() / name, "found");
  const Text path((folder.Path() / name).string());
  const ByteBuffer wide = ToWideText(path);
  EXPECT_NE(Units(wide).find(u"/\xdcb1\xdced\xdcff-\xdcc0\xdcaf"), std::u16string::npos);
  const WideFile file = OpenFileWide(wide);
  EXPECT_EQ(ToText(ReadFileBytes(file)), Text("found"));
}

}  // namespace
}  // namespace btdx
