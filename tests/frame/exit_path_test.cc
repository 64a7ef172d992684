#include "frame/exit_path.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>

#include "frame/fatal_errors.h"
#include "support/child_process.h"

namespace btdx {
namespace {

using btdx::testing::RunInChild;

// Each hook says its name on standard error, so the parent sees the order.
void Say(const char* word) { std::fputs(word, stderr); }
void FirstHook() { Say("[first]"); }
void OpenFileHook() { Say("[files]"); }
void Unloader() { Say("[unload]"); }

void InstallAllHooks() {
  SetLibraryUnloader(Unloader);
  SetOpenFileHook(OpenFileHook);
  SetExitHook(FirstHook);
}

TEST(ExitPathTest, HooksRunInOrderThenTheProcessEnds) {
  const auto child = RunInChild([] {
    InstallAllHooks();
    ExitProgram(0);
    Say("[after]");
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "[first][files][unload]");
}

TEST(ExitPathTest, UnsetHooksAreSkippedAndALaterHookReplaces) {
  const auto child = RunInChild([] {
    SetExitHook(Unloader);
    SetExitHook(FirstHook);
    SetOpenFileHook(OpenFileHook);
    SetOpenFileHook(nullptr);
    ExitProgram(7);
  });
  EXPECT_EQ(child.exitCode, 7);
  EXPECT_EQ(child.err, "[first]");
}

// An allocation larger than any address space fails at once, on every
// system and however fast or big the machine, and takes the same way out as
// memory that has run out: the allocator fails, operator new calls the
// program's handler.
TEST(ExitPathTest, ExhaustedMemoryShowsItsBoxAndStillRunsTheHooks) {
  if (!btdx::testing::MemoryLimitsApply()) {
    GTEST_SKIP() << "AddressSanitizer's allocator reports such an allocation itself";
  }
  const auto child = RunInChild([] {
    InstallOutOfMemoryHandler();
    InstallAllHooks();
    // Through a volatile, so that the compiler sees no impossible size.
    volatile std::size_t everything = std::numeric_limits<std::size_t>::max();
    void* block = ::operator new(everything);
    Say(static_cast<const char*>(block));
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "error: \xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n[first][files][unload]");
}

TEST(FatalErrorsTest, RuntimeErrorBoxText) {
  EXPECT_EQ(RuntimeErrorText(6),
            "program internal error number is 6. \r\n"
            "\xb5\xf7\xd3\xc3" "DLL" "\xc3\xfc\xc1\xee\xba\xf3\xb7\xa2\xcf\xd6\xb6\xd1\xd5\xbb"
            "\xb4\xed\xce\xf3\xa3\xac\xcd\xa8\xb3\xa3\xca\xc7" "DLL" "\xb2\xce\xca\xfd\xca\xfd"
            "\xc4\xbf\xb2\xbb\xd5\xfd\xc8\xb7");
  EXPECT_EQ(RuntimeErrorText(10).substr(0, 40), "program internal error number is 10. \r\n\xa1");
  EXPECT_EQ(RuntimeErrorText(12), "program internal error number is 12. \r\n");
  EXPECT_EQ(RuntimeErrorText(0), "program internal error number is 0. \r\n");
  for (int32_t number = 1; number <= 11; ++number) {
    EXPECT_GT(RuntimeErrorText(number).size(), 45u) << number;
  }
}

TEST(FatalErrorsTest, RaisingShowsTheBoxThenRunsTheHooks) {
  const auto child = RunInChild([] {
    InstallAllHooks();
    RaiseRuntimeError(4);
  });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err.rfind("error: program internal error number is 4. \r\n", 0), 0u);
  EXPECT_NE(child.err.find("\n[first][files][unload]"), std::string::npos);
}

}  // namespace
}  // namespace btdx
