// scripts/wine-run, the cross builds' test runner, as the Wine tests rely
// on it. Wine's loader is a program at a fixed address whose heap the
// kernel places anywhere in the gigabyte above it; where it lands on the
// page of the data that Wine shares with every Windows process, the process
// ends with exit code 1 before the Windows program starts, one run in a few
// thousand. The runner turns address randomisation off for the loader, so
// that the heap always starts right after it. BTDX_WINE_LOADER stands in a
// plain program for the loader, which shows what it was started with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace btdx {
namespace {

using namespace btdx::testing;

// The flag of a process's personality that turns address randomisation off.
constexpr unsigned long kNoAddressRandomisation = 0x0040000;

// A process's personality, as the kernel reports it for `cat` started by
// the command given (/proc/self is the reader's own).
unsigned long PersonalityOf(std::vector<std::string> command) {
  command.push_back("/proc/self/personality");
  const ChildResult read = RunChild(command);
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_FALSE(read.out.empty());
  return std::strtoul(read.out.c_str(), nullptr, 16);
}

TEST(WineRunTest, StartsTheLoaderWithoutAddressRandomisation) {
  if (RunChild({"/usr/bin/setarch", "-R", "/bin/true"}).exitCode != 0) {
    GTEST_SKIP() << "this system does not let a process turn address randomisation off";
  }
  // Started so already, a child shows nothing of what the runner does.
  if ((PersonalityOf({"/bin/cat"}) & kNoAddressRandomisation) != 0) {
    GTEST_SKIP() << "the test runs without address randomisation already";
  }
  const std::string wineRun = std::string(BTDX_SOURCE_DIR) + "/scripts/wine-run";
  const unsigned long loader = PersonalityOf({"/usr/bin/env", "BTDX_WINE_LOADER=/bin/cat", wineRun});
  EXPECT_NE(loader & kNoAddressRandomisation, 0u) << std::hex << loader;
}

}  // namespace
}  // namespace btdx
