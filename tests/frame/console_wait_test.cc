#include "frame/console_wait.h"

#include <gtest/gtest.h>

namespace btdx {
namespace {

TEST(ConsoleWaitTest, LineFromOneRead) {
  struct Case { std::string read; std::string line; };
  for (const Case& c : std::vector<Case>{
           {"abc\r\n", "abc"},
           {"abc\n", "abc"},
           {"\r\n", "\r\n"},  // Enter alone keeps its two bytes
           {"\n", "\n"},
           {"x\n", "x\n"},    // so does any read of one or two bytes
           {"", ""},
           {std::string("ab\0cd\r\n", 7), "ab"},
       }) {
    EXPECT_EQ(ConsoleLineFromRead(c.read).Bytes(), c.line);
  }
}

}  // namespace
}  // namespace btdx
