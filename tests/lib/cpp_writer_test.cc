// The C++ writer on top of an open archive, as a caller's program compiles
// it: adds, replaces and removes, and finishes onto the archive's own path.
#include "btdx/btdx.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using testing::TempFolder;

std::vector<std::string> Names(const Archive& archive) {
  std::vector<std::string> names;
  for (const Entry& entry : archive) names.emplace_back(entry.name);
  return names;
}

// The same steps on two writers over one base: one finished into memory,
// the other onto the base's own path while it is open there.
TEST(CppWriterTest, AWriterOnAnOpenArchiveAddsReplacesRemovesAndFinishesOntoItsPath) {
  TempFolder folder;
  Writer()
      .add("docs/a.txt", std::string_view("a"))
      .add("docs/b.txt", std::string_view("b"))
      .add("c.txt", std::string_view("c"))
      .finish(folder / "x.arc");
  const std::string before = testing::ReadWholeFile(folder / "x.arc");
  const Archive base = Archive::Open(folder / "x.arc");
  const auto steps = [](Writer& writer) {
    const std::array<std::string_view, 1> nothing{"zz*"};
    try {
      writer.remove(nothing);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), BTDX_ERR_NOT_FOUND);
    }
    // The refusal changed nothing: the writer goes on.
    const std::array<std::string_view, 1> b{"docs/B.TXT"};
    writer.add("C.TXT", std::string_view("cc")).add("new.txt", std::string_view("new")).remove(b);
  };
  Writer toMemory(base);
  steps(toMemory);
  const std::string bytes = toMemory.finishToMemory();
  const Archive next = Archive::OpenMemory(bytes);
  // A replaced entry keeps its place and its stored name.
  EXPECT_EQ(Names(next), (std::vector<std::string>{"c.txt", "docs\\a.txt", "new.txt"}));
  const std::optional<Entry> c = next.find("c.txt");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(next.read(*c), "cc");

  Writer onto(base);
  steps(onto);
  try {
    const WriteSummary summary = onto.finish(folder / "x.arc");
    EXPECT_EQ(summary.entries, 3u);
    EXPECT_EQ(testing::ReadWholeFile(folder / "x.arc"), bytes);
  } catch (const Error& error) {
#if defined(_WIN32)
    // The system may keep an open file from being replaced: it then stays
    // as it was.
    EXPECT_EQ(testing::ReadWholeFile(folder / "x.arc"), before) << error.what();
#else
    ADD_FAILURE() << error.what();
#endif
  }
  // The base reads what it opened, whatever its path holds now.
  EXPECT_EQ(Names(base), (std::vector<std::string>{"c.txt", "docs\\a.txt", "docs\\b.txt"}));
  const std::optional<Entry> old = base.find("c.txt");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(base.read(*old), "c");
}

}  // namespace
}  // namespace btdx::lib
