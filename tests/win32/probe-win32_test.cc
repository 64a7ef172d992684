// The start-up probe on a system that offers IsWow64Process but not the
// WOW64 memory calls of ntdll, as Wine does: the probe is passed over and
// the program does its whole job.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/text/byte_size.h"
#include "probe/startup_globals.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

bool RunsUnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ProbeUnderWineTest, TheProbeIsPassedOverAndTheArchiveUnpacked) {
  if (!RunsUnderWine()) GTEST_SKIP() << "the system's ntdll has the WOW64 calls it has";
  // The case the probe must not run into: its first WOW64 call would find
  // nothing and end the program with a "DLL ERROR" box.
  ASSERT_TRUE(HasIsWow64Process());
  ASSERT_EQ(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtWow64QueryInformationProcess64"),
            nullptr);
  EXPECT_FALSE(OffersWow64MemoryCalls());

  TempFolder folder;
  ArchiveWriter({{"docs\\a.txt", "alpha"}, {"b.bin", std::string(2000, 'b')}})
      .WriteTo(folder / "Main.arc");
  const ChildResult result = RunChild({UnpackProgram(), (folder / "Main.arc").string()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1 docs\\a.txt " + platform::FormatByteSize(5) + "\r\n2 b.bin " +
                            platform::FormatByteSize(2000) + "\r\n");
  // A box that cannot be shown writes its text to standard error.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadWholeFile(folder / "docs" / "a.txt"), "alpha");
  EXPECT_TRUE(ReadWholeFile(folder / "b.bin") == std::string(2000, 'b'));
}

}  // namespace
}  // namespace btdx
