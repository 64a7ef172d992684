#include "frame/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace btdx {
namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> arguments;
  for (const Text& argument : SplitCommandLine(Text(line))) arguments.push_back(argument.Bytes());
  return arguments;
}

using Arguments = std::vector<std::string>;

TEST(CommandLineTest, AfterAQuotedProgramName) {
  const std::string program = "\"C:\\Program Files\\btdx-unpack.exe\" ";
  struct Case { std::string rest; Arguments arguments; };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"a\\b c.bin", {"a\\b", "c.bin"}},
           {"\"C:\\My Data\\Main.arc\"", {"C:\\My Data\\Main.arc"}},
           {"\"\"", {""}},
           {"ab\"cd ef\"gh", {"ab", "cd ef", "gh"}},
           {"\ta\tb", {"a", "b"}},
           {"\xb1\xed\\x.arc", {"\xb1\xed\\x.arc"}},
           {"a\\\"b", {"a\\", "b"}},
           {"\"", {""}},                      // a quote that is the last byte
           {"\"abc", {"abc"}},                // no closing quote
           {"\x95\" x", {"\x95\"", "x"}},     // the second byte of a character never ends it
           {"\"\x95\"\"", {"\x95\""}},
           {"  a   b  ", {"a", "b"}},
           {"a\x01\x1f" "b", {"a", "b"}},
           {"a\x7f" "b", {"a\x7f" "b"}},
           {"ab\x95", {"ab"}},                // a lead byte at the very end is dropped
           {"\x95", {}},
           {"\"ab\x95", {"ab"}},
       }) {
    EXPECT_EQ(Split(program + c.rest), c.arguments) << c.rest;
  }
}

TEST(CommandLineTest, ProgramName) {
  struct Case { std::string line; Arguments arguments; };
  for (const Case& c : std::vector<Case>{
           {"btdx-unpack.exe", {}},
           {"btdx-unpack.exe x", {"x"}},
           {"btdx-unpack.exe\tx", {}},  // a tab does not end an unquoted name
           {"btdx-unpack.exe\tx y", {"y"}},
           {"\"btdx unpack.exe", {}},   // unclosed quote: no arguments
           {"\"btdx.exe\"x", {"x"}},    // no blank after the closing quote
           {"\"btdx.exe\"  x", {"x"}},
           {"", {}},
           {" x", {}},      // the name is the first byte, then no blank follows
           {"  x", {"x"}},
       }) {
    EXPECT_EQ(Split(c.line), c.arguments) << c.line;
  }
}

// The bytes marked lost ("L") stand for characters that the code page has
// none for; an argument that holds one of them did not come through.
TEST(CommandLineTest, AnArgumentThatHoldsALostByteDidNotComeThrough) {
  struct Case {
    std::string line;
    std::string lost;  // "L" under each lost byte of the line
    std::vector<bool> cameThrough;
  };
  for (const Case& c : std::vector<Case>{
           {"p a b", "", {true, true}},
           {"p a? b", "   L", {false, true}},
           {"p a b?", "     L", {true, false}},
           {"p ? b", "  L", {false, true}},
           {"p \"a ?\" b", "     L", {false, true}},
           {"p \"a\"? b", "     L", {true, false, true}},  // the closing quote ends it
           {"p? a", " L", {true}},                           // the program's name
           {"p a  b", "   L", {true, true}},                  // a blank between them
           {"p a\x95?", "    L", {false}},                   // in a character taken whole
           {"p a\x95", "   L", {false}},                    // a lead byte dropped at the end
       }) {
    std::vector<bool> lost(c.line.size(), false);
    for (size_t at = 0; at < c.lost.size(); ++at) lost[at] = c.lost[at] == 'L';
    EXPECT_EQ(ArgumentsCameThrough(Text(c.line), lost), c.cameThrough) << c.line;
    EXPECT_EQ(ArgumentsCameThrough(Text(c.line), {}).size(), c.cameThrough.size()) << c.line;
  }
}

}  // namespace
}  // namespace btdx
