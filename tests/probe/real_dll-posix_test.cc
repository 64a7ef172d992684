// Real libraries of both forms, laid out in memory section by section and
// read by the inspector, compared record by record with the export table
// that objdump prints for the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "frame/exit_path.h"
#include "mapped_image.h"
#include "platform/loader/stand_in_modules.h"
#include "probe/export_table.h"
#include "probe/module_inspector.h"
#include "support/child_process.h"
#include "support/exit_hooks.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

// One library to check. The path also prints the parameter and, through its stem, names the test
// case, so the stems in the list must differ.
struct RealDll {
  const char* path;
  bool pe32Plus;
  // Put into the failure trace, to show which trait of the export table the library was picked
  // for.
  const char* why;
};

// GoogleTest prints parameters with this; without it, it would fall back to dumping the struct's
// raw bytes.
std::ostream& operator<<(std::ostream& out, const RealDll& dll) { return out << dll.path; }

// Installed by the packages that the test script makes sure of.
const RealDll kRealDlls[] = {
    {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll", true, "64-bit ntdll"},
    {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll", true, "forwarded exports"},
    {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/oleaut32.dll", true,
     "ordinal base 2, scattered and nameless exports"},
    {"/usr/i686-w64-mingw32/lib/libwinpthread-1.dll", false, "32-bit runtime library"},
};

// Takes the first folder in PATH order that holds the tool, testing only that the file exists. An
// empty result means not found, and the test then skips.
std::string FindObjdump() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const auto candidate = std::filesystem::path(folder) / "objdump";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return "";
}

// What objdump says of a file's exports.
struct ObjdumpExports {
  std::string moduleName;
  // Stays -1 until the count line is seen, so a listing without an export table fails the test's
  // check for more than 0.
  long numberOfFunctions = -1;
  std::map<long, int64_t> slots;       // index → RVA, for the slots it lists
  std::map<long, std::string> names;   // index → the last name that refers to it
};

// Reads the listing line by line, with the name table as the only state carried between lines.
// Lines that match no pattern are passed over.
ObjdumpExports ParseObjdump(const std::string& text) {
  static const std::regex kName(R"(^Name\s+[0-9a-fA-F]+\s+(\S+)$)");
  // This count is hexadecimal while the bracketed indexes are decimal: a printed 0000001f means 31
  // slots.
  static const std::regex kCount(R"(^\s+Export Address Table\s+([0-9a-fA-F]+)$)");
  static const std::regex kSlot(
      R"(^\s+\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-fA-F]+) (Export|Forwarder) RVA.*$)");
  static const std::regex kNamePointer(R"(^\s+\[\s*(\d+)\] (\S+)$)");
  ObjdumpExports exports;
  std::istringstream lines(text);
  std::string line;
  bool inNameTable = false;
  std::smatch m;
  while (std::getline(lines, line)) {
    // With position 0, rfind tests only whether the line starts with the heading.
    if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      inNameTable = true;
    } else if (line.empty()) {
      inNameTable = false;
    } else if (inNameTable && std::regex_match(line, m, kNamePointer)) {
      // A slot with several names is overwritten each time, which leaves one entry per index.
      exports.names[std::stol(m[1])] = m[2];
    } else if (std::regex_match(line, m, kSlot)) {
      exports.slots[std::stol(m[1])] = std::stoll(m[2], nullptr, 16);
    } else if (exports.moduleName.empty() && std::regex_match(line, m, kName)) {
      exports.moduleName = m[1];
    } else if (exports.numberOfFunctions < 0 && std::regex_match(line, m, kCount)) {
      exports.numberOfFunctions = std::stol(m[1], nullptr, 16);
    }
  }
  return exports;
}

// The exit hook is process-wide state, so it is cleared after each case and does not carry over
// into the next.
class RealDllTest : public ::testing::TestWithParam<RealDll> {
 protected:
  void SetUp() override { SetExitHook(AbortOnExit); }
  void TearDown() override { SetExitHook(nullptr); }
};

TEST_P(RealDllTest, ExportsMatchObjdumpRecordByRecord) {
  const RealDll& dll = GetParam();
  SCOPED_TRACE(dll.why);
  if (!std::filesystem::exists(dll.path)) GTEST_SKIP() << dll.path << " is not installed";
  const std::string objdump = FindObjdump();
  if (objdump.empty()) GTEST_SKIP() << "no objdump on this machine";
  // The C locale keeps objdump's headings untranslated.
  const ChildResult listing = RunChild({"/usr/bin/env", "LC_ALL=C", objdump, "-p", dll.path});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  const ObjdumpExports expected = ParseObjdump(listing.out);
  ASSERT_GT(expected.numberOfFunctions, 0) << "objdump printed no export table";
  ASSERT_FALSE(expected.slots.empty());

  // Declared before the inspector, which gets its base address, so the image outlives it.
  const MappedImage image = MapPeFile(ReadWholeFile(dll.path));
  ModuleInspector inspector;
  // An empty text is the result of a successful open.
  ASSERT_EQ(inspector.OpenProcessModule(CurrentProcessPseudoHandle(), image.Base(), 1), Text());
  EXPECT_EQ(inspector.IsPe32Plus(), dll.pe32Plus);
  EXPECT_EQ(inspector.GetModuleName(), Text(expected.moduleName));
  ExportTable table;
  // The return value counts address slots, not names, so slots that hold 0 are included and get
  // records too.
  EXPECT_EQ(inspector.ReadExports(CurrentProcessPseudoHandle(), table), expected.numberOfFunctions);
  ASSERT_EQ(static_cast<long>(table.records.size()), expected.numberOfFunctions);
  EXPECT_EQ(table.moduleName, Text(expected.moduleName));
  const ExportDirectory directory = ExportDirectory::FromBytes(table.directory);
  size_t named = 0;
  for (const ExportRecord& record : table.records) {
    SCOPED_TRACE("index " + std::to_string(record.index));
    // Address slots are 4 bytes wide: the slot of index 3 lies 12 bytes past the start of the
    // table.
    EXPECT_EQ(record.slotRva, directory.addressOfFunctions + 4 * record.index);
    // objdump leaves out the slots that hold 0.
    const auto slot = expected.slots.find(record.index);
    EXPECT_EQ(record.functionRva, slot == expected.slots.end() ? 0 : slot->second);
    const auto name = expected.names.find(record.index);
    EXPECT_EQ(record.name, Text(name == expected.names.end() ? "" : name->second));
    named += !record.name.IsEmpty();
  }
  // The loop looks names up by record index, so a listed name whose index has no record would go
  // unnoticed without this total. Both sides count named slots, not names.
  EXPECT_EQ(named, expected.names.size());
}

INSTANTIATE_TEST_SUITE_P(InstalledLibraries, RealDllTest, ::testing::ValuesIn(kRealDlls),
                         [](const ::testing::TestParamInfo<RealDll>& p) {
                           std::string name = std::filesystem::path(p.param.path).stem().string();
                           // Test names may hold only letters, digits and underscores, so
                           // libwinpthread-1 becomes libwinpthread_1.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace btdx
