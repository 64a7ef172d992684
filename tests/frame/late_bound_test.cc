// The resolver against the system modules that every platform has in the
// process: name rules and the spellings of a module's name.
#include "frame/late_bound.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/exit_path.h"
#include "support/exit_hooks.h"

namespace btdx {
namespace {

using namespace btdx::testing;

using platform::FindLoadedModule;
using platform::FindModuleFunction;
using platform::SystemFunction;

// A failed lookup would end this process quietly with code 0; here it
// aborts, so that the test fails.
class LateBoundTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExitHook(AbortOnExit); }
  void TearDown() override { SetExitHook(nullptr); }
};

TEST_F(LateBoundTest, EverySpellingOfNtdllFindsTheOneModule) {
  const platform::ModuleHandle ntdll = FindLoadedModule("ntdll");
  ASSERT_NE(ntdll, nullptr);
  for (const char* name : {"ntdll.dll", "NTDLL", "NTDLL.DLL", "Ntdll.Dll"}) {
    EXPECT_EQ(FindLoadedModule(name), ntdll) << name;
  }
  EXPECT_EQ(FindLoadedModule("ntdl"), nullptr);
}

TEST_F(LateBoundTest, TheNameIsCutAtADoubledAtSignOnly) {
  const SystemFunction ntClose = FindModuleFunction(FindLoadedModule("ntdll"), "NtClose");
  ASSERT_NE(ntClose, nullptr);
  for (const char* name : {"NtClose", "NtClose@@8", "NtClose@@", "NtClose@@@x"}) {
    SystemFunction slot = nullptr;
    EXPECT_EQ(ResolveLateBound(Text("ntdll"), Text(name), slot), ntClose) << name;
    EXPECT_EQ(slot, ntClose) << name;
  }
}

TEST_F(LateBoundTest, ANumberSignNamesAnOrdinal) {
  const platform::ModuleHandle ntdll = FindLoadedModule("ntdll");
  const SystemFunction second = platform::FindModuleOrdinal(ntdll, 2);
  ASSERT_NE(second, nullptr);
  for (const char* name : {"#2", "#002", "# 2"}) {
    SystemFunction slot = nullptr;
    EXPECT_EQ(ResolveLateBound(Text("NTDLL.DLL"), Text(name), slot), second) << name;
  }
}

}  // namespace
}  // namespace btdx
