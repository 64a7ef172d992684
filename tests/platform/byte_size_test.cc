#include "platform/text/byte_size.h"

#include <gtest/gtest.h>

namespace btdx::platform {
namespace {

TEST(ByteSizeTest, ClassicWording) {
  struct Case { int64_t size; const char* text; };
  // Digits are cut, never rounded: 10239 / 1024 is 9.999 and reads 9.99 KB. From KB on the unit
  // changes at 1000, not 1024, so 1024000 reads 0.97 MB.
  for (const Case& c : std::vector<Case>{
           {0, "0 bytes"}, {1, "1 bytes"}, {532, "532 bytes"}, {1023, "1023 bytes"},
           {1024, "1.00 KB"}, {1340, "1.30 KB"}, {10239, "9.99 KB"}, {10240, "10.0 KB"},
           {23506, "22.9 KB"}, {102399, "99.9 KB"}, {102400, "100 KB"},
           {1023999, "999 KB"}, {1024000, "0.97 MB"}, {1048576, "1.00 MB"},
           {2400016, "2.28 MB"}, {2400000000, "2.23 GB"}, {5LL << 40, "5.00 TB"},
           {1LL << 50, "1.00 PB"}, {1LL << 60, "1.00 EB"},
           {INT64_MAX, "7.99 EB"}, {4294967295LL, "3.99 GB"},
       }) {
    EXPECT_EQ(ClassicByteSizeText(c.size), c.text) << c.size;
  }
}

}  // namespace
}  // namespace btdx::platform
