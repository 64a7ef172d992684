// The resolver and the twelve rows against the POSIX stand-in modules and a
// real shared library; paths that end the process run in a child.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/exit_path.h"
#include "frame/late_bound.h"
#include "platform/loader/stand_in_modules.h"
#include "support/child_process.h"
#include "support/exit_hooks.h"

namespace btdx {
namespace {

using platform::FindLoadedModule;
using platform::FindModuleFunction;
using platform::SystemFunction;
using testing::AbortOnExit;
using testing::RunInChild;
using testing::Say;

// Set as the exit hook in a child, it marks on standard error that the exit path ran, and where in
// the order.
void SayFirstHook() { Say("[first]"); }
// The value -1 is the Windows pseudo handle for the current process, so a test can read its own
// memory without calling NtOpenProcess first.
void* Self() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

// 无法定位DLL文件:"%s"当中的"%s"函数.
std::string FunctionMissingBox(const std::string& library, const std::string& function) {
  // The bytes are the GBK form of the text above. "DLL" stands in a literal of its own because D
  // is a hex digit and would otherwise be read as part of the escape before it.
  return "DLL ERROR: \xce\xde\xb7\xa8\xb6\xa8\xce\xbb" "DLL" "\xce\xc4\xbc\xfe:\"" + library +
         "\"\xb5\xb1\xd6\xd0\xb5\xc4\"" + function + "\"\xba\xaf\xca\xfd.\n";
}

class LateBoundRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A row looks up its function only on its first call, so rows left resolved by an earlier test
    // would hide a failing lookup.
    late_bound::ForgetResolvedRows();
    platform::stand_in::ResetSettings();
    // A failed lookup would end this process quietly with code 0.
    SetExitHook(AbortOnExit);
  }
  void TearDown() override {
    SetExitHook(nullptr);
    platform::stand_in::ResetSettings();
  }
};

// Calls every row once with harmless arguments on the process itself.
void CallEveryRow() {
  // No byte of the source is zero, so a target that starts at zero and ends up equal shows that
  // all eight bytes were copied.
  uint64_t source = 0x1122334455667788u, target = 0, read64 = 0;
  uint8_t record[48] = {};
  uint32_t returned32 = 0;
  size_t read = 0;
  int32_t isWow64 = 0;
  late_bound::CreateSolidBrush(0);
  // The process opens itself, which makes the addresses of these locals valid for the reads below.
  platform::ClientId client{static_cast<uintptr_t>(platform::CurrentProcessId()), 0};
  void* process = nullptr;
  EXPECT_EQ(late_bound::NtOpenProcess(&process, 0x1F0FFF, nullptr, &client), 0);
  // These four rows name the same function but each keeps its own address, so each needs a call of
  // its own.
  for (auto row : {late_bound::ReadRow::kLoaderEntry, late_bound::ReadRow::kLoaderData,
                   late_bound::ReadRow::kProcessBlock, late_bound::ReadRow::kMemory}) {
    // Cleared each time, or a row that copied nothing would pass with the value the row before it
    // left.
    target = 0;
    EXPECT_EQ(late_bound::NtWow64ReadVirtualMemory64(row, process,
                                                     reinterpret_cast<uintptr_t>(&source),
                                                     &target, 8, &read64), 0);
    EXPECT_EQ(target, source);
  }
  // The status is not checked; the call still fills the row.
  late_bound::NtWow64QueryInformationProcess64(process, 0, record, 48, &returned32);
  target = 0;
  EXPECT_EQ(late_bound::NtReadVirtualMemory(process, &source, &target, 8, &read), 0);
  EXPECT_EQ(target, source);
  // Here 1 means success, while the Nt functions report it with status 0.
  EXPECT_EQ(late_bound::IsWow64Process(process, &isWow64), 1);
  EXPECT_EQ(late_bound::NtWow64QueryVirtualMemory64(
                process, reinterpret_cast<uintptr_t>(&source), 0, record, 48, &read64), 0);
  EXPECT_EQ(late_bound::NtQueryVirtualMemory(process, &source, 0, record, 48, &read), 0);
  // Comes last, because the calls before it use the handle.
  EXPECT_EQ(late_bound::NtClose(process), 0);
}

TEST_F(LateBoundRowsTest, EachRowHoldsItsFunctionAfterItsFirstCall) {
  platform::stand_in::SetWow64ProcessAnswer(true);
  CallEveryRow();
  const struct {
    const char* library;
    const char* function;
  } expected[late_bound::kRowCount] = {
      {"gdi32", "CreateSolidBrush"},
      {"ntdll.dll", "NtOpenProcess"},
      {"ntdll", "NtWow64ReadVirtualMemory64"},
      {"ntdll", "NtWow64ReadVirtualMemory64"},
      {"ntdll", "NtWow64QueryInformationProcess64"},
      {"ntdll", "NtWow64ReadVirtualMemory64"},
      {"ntdll", "NtWow64ReadVirtualMemory64"},
      {"ntdll", "NtReadVirtualMemory"},
      {"ntdll.dll", "NtClose"},
      {"kernel32", "IsWow64Process"},
      {"NTDLL", "NtWow64QueryVirtualMemory64"},
      {"NTDLL.DLL", "NtQueryVirtualMemory"},
  };
  // Slots count from 1 and the table from 0. The library spellings are compared exactly, so
  // "ntdll", "ntdll.dll", "NTDLL" and "NTDLL.DLL" are not interchangeable in a row.
  for (int slot = 1; slot <= late_bound::kRowCount; ++slot) {
    const auto row = late_bound::Row(slot);
    const auto& want = expected[slot - 1];
    EXPECT_STREQ(row.library, want.library) << slot;
    EXPECT_STREQ(row.function, want.function) << slot;
    const SystemFunction function =
        FindModuleFunction(FindLoadedModule(want.library), want.function);
    // Without this, a lookup that found nothing would equal the null address of a row that was
    // never resolved, and the next check would pass.
    ASSERT_NE(function, nullptr) << slot;
    EXPECT_EQ(row.address, function) << slot;
  }
}

TEST_F(LateBoundRowsTest, OrdinalsCountFromOneInExportOrder) {
  const auto names = platform::stand_in::ExportedNames("ntdll");
  // Seven is the number of different ntdll functions that the rows name.
  ASSERT_GE(names.size(), 7u);
  const platform::ModuleHandle ntdll = FindLoadedModule("ntdll");
  for (size_t k = 1; k <= names.size(); ++k) {
    // Starts at null on every turn, so each ordinal is really looked up; "#1" must give the first
    // exported name, names[0].
    SystemFunction slot = nullptr;
    EXPECT_EQ(ResolveLateBound(Text("ntdll"), Text("#" + std::to_string(k)), slot),
              FindModuleFunction(ntdll, names[k - 1].c_str()))
        << k;
  }
}

// A row's later calls go straight to the function: hiding the function after
// row 3 was resolved does not touch row 3, while row 4, naming the same
// function, looks it up on its own first call and fails.
TEST(LateBoundFailureTest, EveryRowLooksUpOnItsOwnFirstCall) {
  const auto child = RunInChild([] {
    // Row 3 has to start unresolved for its first call to fill it, and row 4 has to stay so until
    // the function is hidden.
    late_bound::ForgetResolvedRows();
    SetExitHook(SayFirstHook);
    uint64_t source = 42, target = 0, read = 0;
    const auto readWith = [&](late_bound::ReadRow row) {
      // Cleared before each read, so the second "[read 42]" proves that row 3 copied again after
      // its function was hidden.
      target = 0;
      late_bound::NtWow64ReadVirtualMemory64(row, Self(), reinterpret_cast<uintptr_t>(&source),
                                             &target, 8, &read);
      Say("[read " + std::to_string(target) + "]");
    };
    readWith(late_bound::ReadRow::kLoaderEntry);
    // Rows 4, 6 and 7 name the same function as row 3; resolving one must not fill the others.
    const bool othersUnresolved = late_bound::Row(4).address == nullptr &&
                                  late_bound::Row(6).address == nullptr &&
                                  late_bound::Row(7).address == nullptr;
    Say(othersUnresolved ? "[4 6 7 unresolved]" : "[resolved too early]");
    platform::stand_in::HideFunction("ntdll", "NtWow64ReadVirtualMemory64");
    readWith(late_bound::ReadRow::kLoaderEntry);
    // The first call through row 4 finds the function hidden, shows the box, runs the hook and
    // ends the child, so nothing after it is printed.
    readWith(late_bound::ReadRow::kLoaderData);
    Say("[not reached]");
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "[read 42][4 6 7 unresolved][read 42]" +
                           FunctionMissingBox("ntdll", "NtWow64ReadVirtualMemory64") +
                           "[first]");
}

TEST(LateBoundFailureTest, AMissingLibraryShowsItsBoxAndEnds) {
  const auto child = RunInChild([] {
    SetExitHook(SayFirstHook);
    SystemFunction slot = nullptr;
    ResolveLateBound(Text("no-such-library.so"), Text("Anything"), slot);
    Say("[not reached]");
  });
  // The exit code is 0 here too, so only the box and the hook's mark tell this end from a normal
  // one.
  EXPECT_EQ(child.exitCode, 0);
  // 同目录下无法找到DLL文件:"%s".请与作者联系.
  EXPECT_EQ(child.err,
            "DLL ERROR: \xcd\xac\xc4\xbf\xc2\xbc\xcf\xc2\xce\xde\xb7\xa8\xd5\xd2\xb5\xbd" "DLL"
            "\xce\xc4\xbc\xfe:\"no-such-library.so\".\xc7\xeb\xd3\xeb\xd7\xf7\xd5\xdf\xc1\xaa"
            "\xcf\xb5.\n[first]");
}

// The box names the function as the row spells it, before any cut.
TEST(LateBoundFailureTest, AMissingFunctionShowsItsBoxWithTheWholeName) {
  // None of these may resolve. "#0" lies below the first ordinal, which is 1, and "#70000" does
  // not fit in 16 bits; "NtClose@8" fails although NtClose itself exists.
  for (const std::string name :
       {"NtClose@8", "Nt@Close@@", "NoSuchFunction", "#0", "#99", "#70000", "#-1", ""}) {
    // Every failed lookup ends its process, so each name needs a child of its own.
    const auto child = RunInChild([&] {
      SetExitHook(SayFirstHook);
      SystemFunction slot = nullptr;
      ResolveLateBound(Text("NTDLL"), Text(name), slot);
      Say("[not reached]");
    });
    EXPECT_EQ(child.exitCode, 0) << name;
    EXPECT_EQ(child.err, FunctionMissingBox("NTDLL", name) + "[first]") << name;
  }
}

// A library that is not in the process is loaded on the first lookup and
// freed by the exit path; the C library's atexit handlers run after it.
TEST(LateBoundLibraryTest, ALoadedLibraryIsFreedAtExit) {
  // Static, so that the lambdas can use it without a capture; the one given to atexit must convert
  // to a plain function pointer, which a capture would prevent.
  static const char* const kLibrary = "libanl.so.1";
  const platform::ModuleHandle probe = platform::LoadModuleByName(kLibrary);
  if (probe == nullptr) GTEST_SKIP() << kLibrary << " cannot be loaded here";
  // Gives back the trial load, so that it does not keep the library in the process when the child
  // checks for it.
  platform::UnloadModule(probe);
  const auto child = RunInChild([] {
    // "[absent]" matters for the rest: a library already in the process would not have to be
    // loaded by the lookup, and its release at exit would prove nothing.
    Say(FindLoadedModule(kLibrary) == nullptr ? "[absent]" : "[present]");
    SystemFunction first = nullptr, second = nullptr;
    ResolveLateBound(Text(kLibrary), Text("getaddrinfo_a"), first);
    ResolveLateBound(Text(kLibrary), Text("gai_suspend"), second);
    Say(FindLoadedModule(kLibrary) != nullptr && first != nullptr && second != nullptr
            ? "[loaded]"
            : "[not loaded]");
    // Registered before ExitProgram, this handler looks for the library after the exit path has
    // done its work, and prints what it finds.
    std::atexit([] { Say(FindLoadedModule(kLibrary) == nullptr ? "[freed]" : "[still loaded]"); });
    ExitProgram(0);
  });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.err, "[absent][loaded][freed]");
}

}  // namespace
}  // namespace btdx
