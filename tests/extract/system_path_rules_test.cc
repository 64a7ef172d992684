#include "extract/system_path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/file.h"

namespace btdx::extract {
namespace {

using format::CheckName;
using format::NameFault;

// What the system makes of a level other than a name: on Windows a drive,
// a stream or a device, each told for what it is; elsewhere plain names.
TEST(SystemPathRulesTest, EachUnsafeNameIsToldForWhatItIs) {
  const bool windows = platform::PathSeparator() == '\\';
  const format::PathRules rules = SystemPathRules(format::NameForm::kStoredBytes);
  const struct {
    std::string name;
    NameFault onWindows;
    std::string words;  // of the fault on Windows
  } cases[] = {
      {"..\\evil.txt", NameFault::kLeavesFolder, "it leads out of the folder"},
      {".\\", NameFault::kNamesNothing, "it names nothing"},
      {"CON.txt", NameFault::kNamesDevice, "a level names a device of the system"},
      {"docs\\nul", NameFault::kNamesDevice, "a level names a device of the system"},
      {"a:b.txt", NameFault::kNamesStream, "a level names a stream of a file (\"name:stream\")"},
      {"docs\\x:y", NameFault::kNamesStream, "a level names a stream of a file (\"name:stream\")"},
      {"C:\\evil.txt", NameFault::kNamesDrive, "a level names a drive"},
      {"d:", NameFault::kNamesDrive, "a level names a drive"},
  };
  for (const auto& c : cases) {
    const bool anywhere = c.onWindows == NameFault::kLeavesFolder || c.onWindows == NameFault::kNamesNothing;
    const NameFault expected = windows || anywhere ? c.onWindows : NameFault::kNone;
    EXPECT_EQ(CheckName(c.name, c.name, rules), expected) << c.name;
    if (expected != NameFault::kNone) {
      EXPECT_EQ(format::FaultWords(expected), c.words) << c.name;
      EXPECT_EQ(format::UnsafeReason(expected), "unsafe name: " + c.words) << c.name;
    }
  }
}

// Names that only the system's reading makes unsafe, or leaves safe, in
// both forms of the names.
TEST(SystemPathRulesTest, TheSystemsRulesCheckAndCompareAsTheSystemDoes) {
  const bool windows = platform::PathSeparator() == '\\';
  for (const format::NameForm form : {format::NameForm::kStoredBytes, format::NameForm::kUtf8}) {
    const format::PathRules rules = SystemPathRules(form);
    EXPECT_EQ(rules.separator, platform::PathSeparator());
    EXPECT_EQ(CheckName("a\\b.txt", "a\\b.txt", rules), NameFault::kNone);
    EXPECT_EQ(CheckName("..a\\b..", "..a\\b..", rules), NameFault::kNone);
    EXPECT_EQ(CheckName("a/../../evil", "a/../../evil", rules), NameFault::kLeavesFolder);
    EXPECT_EQ(CheckName("safe", "docs\\..\\..", rules), NameFault::kLeavesFolder);
    std::string scratchA, scratchB;
    const bool same = rules.levelKey("Readme.TXT", scratchA) == rules.levelKey("readme.txt", scratchB);
    EXPECT_EQ(same, windows);
  }
  EXPECT_EQ(SystemNameForm(format::NameForm::kUtf8), platform::NameForm::kUtf8);
  EXPECT_EQ(SystemNameForm(format::NameForm::kStoredBytes), platform::NameForm::kStoredBytes);
}

}  // namespace
}  // namespace btdx::extract
