// The inspector attached to images laid out in this process's own memory,
// read through the stand-in ntdll: the analysis with its messages, the
// region check on both query paths, and reads that run into unreadable
// pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "frame/exit_path.h"
#include "made_up_image.h"
#include "mapped_image.h"
#include "platform/loader/stand_in_modules.h"
#include "probe/export_table.h"
#include "probe/module_inspector.h"
#include "probe_messages.h"
#include "support/exit_hooks.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace stand_in = platform::stand_in;

ProcessHandle Self() { return CurrentProcessPseudoHandle(); }
// A value that names no process, for tests in which both reads and region queries must fail.
ProcessHandle Bogus() { return reinterpret_cast<ProcessHandle>(uintptr_t{0x7777}); }

class ImageAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in::ResetSettings();
    // A failed late-bound lookup would end this process quietly with code 0.
    SetExitHook(AbortOnExit);
  }
  void TearDown() override {
    SetExitHook(nullptr);
    stand_in::ResetSettings();
    // Apply writes this global, and an inspector opened without a flag reads it; a value left over
    // would change later tests.
    Wow64ApiPresent = 0;
  }
};

// How the inspector reaches memory: the use-64-bit flag given (or taken from
// Wow64ApiPresent) and what the system says of the process.
struct Access {
  const char* name;
  // None leaves the choice to Wow64ApiPresent.
  std::optional<int32_t> use64;
  int32_t wow64ApiPresent;
  std::optional<bool> isWow64;  // none: no IsWow64Process
  // The expected answer of IsTargetNotWow64. It is 1 only in the rows where the system says
  // outright that the process is not WOW64; having no IsWow64Process gives 0.
  int32_t targetNotWow64;
};
// Other tests pick rows by index (0, 2 and 4), so the order matters.
const Access kAccesses[] = {
    {"64-bit reads, 32-bit region query", 1, 0, std::nullopt, 0},
    {"64-bit reads, WOW64 process", 1, 0, true, 0},
    {"64-bit reads, 64-bit region query", 1, 0, false, 1},
    {"flag from Wow64ApiPresent", std::nullopt, 1, false, 1},
    {"32-bit reads", 0, 0, std::nullopt, 0},
};

// Must run before the inspector opens the module. It does not pass on use64, which each test hands
// to OpenProcessModule itself.
void Apply(const Access& access) {
  Wow64ApiPresent = access.wow64ApiPresent;
  stand_in::SetWow64ProcessAnswer(access.isWow64);
}

TEST_F(ImageAnalysisTest, ReadsTheMadeUpImageFromMemoryEveryWay) {
  for (const Access& access : kAccesses) {
    SCOPED_TRACE(access.name);
    Apply(access);
    const MappedImage mapped = MapTestImage(MadeUpImage());
    ModuleInspector inspector;
    // An empty text means the analysis ended without a message.
    ASSERT_EQ(inspector.OpenProcessModule(Self(), mapped.Base(), access.use64), Text());
    EXPECT_EQ(inspector.IsFromMemory(), 1);
    // A given flag wins; the row without one expects the value of Wow64ApiPresent, here 1.
    EXPECT_EQ(inspector.UsesWow64Access(), access.use64.value_or(access.wow64ApiPresent));
    EXPECT_EQ(inspector.IsTargetNotWow64(), access.targetNotWow64);
    EXPECT_EQ(inspector.GetSectionCount(), 3);
    EXPECT_EQ(inspector.GetModuleName(), Text("made-up.dll"));
    ExportTable table;
    EXPECT_EQ(inspector.ReadExports(Self(), table), 8);
    EXPECT_EQ(table.records, MadeUpRecords());
    EXPECT_EQ(table.moduleName, Text("made-up.dll"));
    std::vector<ImportDescriptor> imports;
    EXPECT_EQ(inspector.ReadImports(std::nullopt, imports), 2);
    EXPECT_EQ(imports, MadeUpImports());
  }
}

// One damaged image: how it is made, what the analysis answers, and a look
// at what the analysis had written when it stopped.
struct Damage {
  const char* name;
  // Works on a fresh copy of the good image, so damages do not add up.
  std::function<void(TestImage&)> change;
  // Pages mapped after the image and then made unreadable; 0 leaves the whole mapping readable.
  size_t unreadableTrailingPages;
  // Empty when no message is expected. That alone does not mean a good image: a wrong signature
  // gives no message and shows only in the inspector's flags.
  std::string outcome;
  std::function<void(const ModuleInspector&)> check;
};

// With no sections, the unreadable pages, which start at SizeOfImage, follow straight after the
// headers.
TestImage HeaderOnlyImage() {
  TestImage image;
  image.sections.clear();
  return image;
}

// The section counts mark the limits: 254 is still accepted, while 0 and 255 are refused. 0xFFFF
// appears in its message as -1, since the 16-bit field is taken as signed.
std::vector<Damage> Damages() {
  const auto page = static_cast<int32_t>(PageSize());
  const auto none = [](const ModuleInspector&) {};
  return {
      {"no MZ", [](TestImage& i) { i.dosMagic = "ZM"; }, 0, "",
       [](const ModuleInspector& m) { EXPECT_EQ(m.IsDosSignatureOk(), 0); }},
      {"wrong NT signature", [](TestImage& i) { i.signature = 0x4551; }, 0, "",
       [](const ModuleInspector& m) { EXPECT_EQ(m.IsNtSignatureOk(), 0); }},
      {"e_lfanew 0", [](TestImage& i) { i.ntHeadersOffset = 0; }, 0, kNtHeadersOutside, none},
      {"e_lfanew negative", [](TestImage& i) { i.ntHeadersOffset = -8; }, 0, kNtHeadersOutside,
       [](const ModuleInspector& m) { EXPECT_EQ(m.NtHeadersOffset(), -8); }},
      {"e_lfanew at the region's end", [=](TestImage& i) { i.ntHeadersOffset = page; }, 0,
       kNtHeadersOutside, none},
      {"NT headers run into an unreadable page",
       [=](TestImage& i) {
         i = HeaderOnlyImage();
         i.sizeOfHeaders = static_cast<uint32_t>(page);
         // Only 100 bytes are left before the unreadable page, fewer than the signature, file
         // header and optional header need together. The offset itself is inside the region, so
         // the read fails rather than the range check.
         i.ntHeadersOffset = page - 100;
       },
       1, kNtHeadersShort, none},
      {"0 sections", [](TestImage& i) { i.numberOfSections = 0; }, 0, kSectionCountWrong + "0",
       [](const ModuleInspector& m) {
         // The count is refused only after the optional header has been taken over, so its magic
         // and directories can already be asked for.
         EXPECT_EQ(m.GetOptionalMagic(), 0x20B);
         EXPECT_EQ(m.GetDirectoryRva(1), kMadeUpExportRva);
       }},
      {"255 sections", [](TestImage& i) { i.numberOfSections = 255; }, 0,
       kSectionCountWrong + "255", none},
      {"0xFFFF sections", [](TestImage& i) { i.numberOfSections = 0xFFFF; }, 0,
       kSectionCountWrong + "-1", none},
      {"254 sections", [](TestImage& i) { i.numberOfSections = 254; }, 0, "",
       [](const ModuleInspector& m) { EXPECT_EQ(m.GetSectionCount(), 254); }},
      {"section table runs into an unreadable page",
       [](TestImage& i) {
         i = HeaderOnlyImage();
         // A section header takes 40 bytes, so 200 of them need 8000, more than is left of a
         // 4096-byte header page.
         i.numberOfSections = 200;
       },
       1, kSectionTableShort, none},
      {"export directory unreadable",
       [=](TestImage& i) {
         i = HeaderOnlyImage();
         // One section gets past the count check, so the analysis goes on to the export directory.
         i.numberOfSections = 1;
         // The directory starts at the first byte after the header page, where nothing can be
         // read.
         i.directories[0] = {static_cast<uint32_t>(page), 40};
       },
       1, kExportDirectoryShort,
       [](const ModuleInspector& m) { EXPECT_EQ(m.GetSectionCount(), 1); }},
      {"another magic takes the 32-bit form",
       [](TestImage& i) {
         i = MadeUpImage(false);
         // Neither 0x10B nor 0x20B. The layout is still the 32-bit one, and finding the module
         // name shows that the directories were looked up at their 32-bit places.
         i.magic = 0x107;
       },
       0, "",
       [](const ModuleInspector& m) {
         EXPECT_FALSE(m.IsPe32());
         EXPECT_FALSE(m.IsPe32Plus());
         EXPECT_EQ(m.GetModuleName(), Text("made-up.dll"));
       }},
      {"no export directory", [](TestImage& i) { i.directories[0] = {kMadeUpExportRva, 0}; }, 0,
       "",
       [](const ModuleInspector& m) {
         // A size of 0 counts as no directory even though the address is good: no name is read and
         // the copy stays all zero.
         EXPECT_EQ(m.GetModuleName(), Text());
         EXPECT_EQ(m.ExportDirectoryCopy(), ExportDirectoryBytes{});
       }},
      {"export directory without a name",
       [](TestImage& i) {
         TestExports exports = MadeUpExports();
         exports.moduleName.clear();
         // Rebuilt for the same address, so the untouched directory entry still points at it.
         i.sections[1].data = ExportData(kMadeUpExportRva, exports);
       },
       0, "", [](const ModuleInspector& m) { EXPECT_EQ(m.GetModuleName(), Text()); }},
  };
}

TEST_F(ImageAnalysisTest, DamagedHeadersStopWithTheirMessages) {
  const size_t page = PageSize();
  // Both rows read with the 64-bit functions but differ in the region query, so each message must
  // come out the same on either path.
  for (const Access& access : {kAccesses[0], kAccesses[2]}) {
    Apply(access);
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(std::string(access.name) + ": " + damage.name);
      TestImage image = MadeUpImage();
      damage.change(image);
      MappedImage mapped = MapTestImage(image, damage.unreadableTrailingPages * page);
      if (damage.unreadableTrailingPages > 0) {
        // Done after the image is laid out, since its bytes could not be written to unreadable
        // pages.
        mapped.pages.MakeUnreadable(image.SizeOfImage(), damage.unreadableTrailingPages * page);
      }
      ModuleInspector inspector;
      EXPECT_EQ(inspector.OpenProcessModule(Self(), mapped.Base(), 1), Text(damage.outcome));
      damage.check(inspector);
    }
  }
}

TEST_F(ImageAnalysisTest, AnImageWhoseHeaderCannotBeReadIsNotAnalysed) {
  MappedImage mapped = MapTestImage(MadeUpImage());
  mapped.pages.MakeUnreadable(0, PageSize());
  // Base 0 and a base with an unreadable header page must end alike, and the inspector still
  // remembers which base it was given.
  for (const uint64_t base : {uint64_t{0}, mapped.Base()}) {
    ModuleInspector inspector;
    EXPECT_EQ(inspector.OpenProcessModule(Self(), base, 1), Text(kHeaderReadFailed));
    EXPECT_EQ(inspector.IsFromMemory(), 1);
    EXPECT_EQ(inspector.ModuleBase(), base);
  }
}

// The region at the base of a laid-out image is its header page.
TEST_F(ImageAnalysisTest, OffsetsMustLieInsideTheRegionAtTheBase) {
  const auto page = static_cast<int64_t>(PageSize());
  const MappedImage mapped = MapTestImage(MadeUpImage());
  // These rows cover the 32-bit query with 64-bit reads, the 64-bit query, and 32-bit reads.
  for (const Access& access : {kAccesses[0], kAccesses[2], kAccesses[4]}) {
    SCOPED_TRACE(access.name);
    Apply(access);
    ModuleInspector inspector;
    ASSERT_EQ(inspector.OpenProcessModule(Self(), mapped.Base(), access.use64), Text());
    for (const int64_t offset : {int64_t{1}, page - 1}) EXPECT_TRUE(inspector.IsOffsetInImage(offset)) << offset;
    // Offset 0 is refused although the base lies in the region, and page is the first offset past
    // its end. The accepted range is therefore 1 to page - 1.
    for (const int64_t offset : {int64_t{0}, int64_t{-1}, page, page * 3}) {
      EXPECT_FALSE(inspector.IsOffsetInImage(offset)) << offset;
    }
  }
}

// Without an answer from the 64-bit query every offset passes; without one
// from the other query none does.
TEST_F(ImageAnalysisTest, AFailedRegionQueryDecidesByThePath) {
  const MappedImage mapped = MapTestImage(MadeUpImage());
  const auto page = static_cast<int64_t>(PageSize());
  stand_in::SetWow64ProcessAnswer(false);
  {
    // Hidden before the inspector opens, so the region query has no function to call while the
    // header can still be read.
    stand_in::HideFunction("ntdll", "NtWow64QueryVirtualMemory64");
    ModuleInspector inspector;
    ASSERT_EQ(inspector.OpenProcessModule(Self(), mapped.Base(), 1), Text());
    // The test above sees these same offsets refused when the query answers.
    for (const int64_t offset : {int64_t{0}, int64_t{-1}, page * 3}) {
      EXPECT_TRUE(inspector.IsOffsetInImage(offset)) << offset;
    }
    stand_in::ResetSettings();
    stand_in::SetWow64ProcessAnswer(false);
  }
  // A handle that names no process: every query fails.
  ModuleInspector inspector;
  EXPECT_EQ(inspector.OpenProcessModule(Bogus(), mapped.Base(), 1), Text(kHeaderReadFailed));
  // Opening failed, yet the kind of process was settled first, and that decides how a failed query
  // counts.
  ASSERT_EQ(inspector.IsTargetNotWow64(), 1);
  EXPECT_TRUE(inspector.IsOffsetInImage(page * 3));
  stand_in::SetWow64ProcessAnswer(std::nullopt);
  // The same inspector is opened again, and the new answer must replace the one it kept from
  // before.
  EXPECT_EQ(inspector.OpenProcessModule(Bogus(), mapped.Base(), 1), Text(kHeaderReadFailed));
  ASSERT_EQ(inspector.IsTargetNotWow64(), 0);
  // Both offsets would pass with a working query, so the refusal comes from the failed query
  // alone.
  EXPECT_FALSE(inspector.IsOffsetInImage(1));
  EXPECT_FALSE(inspector.IsOffsetInImage(100));
}

// Four readable pages, then an unreadable one.
constexpr size_t kReadablePages = 4;
struct PagesWithAHole {
  MappedPages pages{(kReadablePages + 1) * PageSize()};
  PagesWithAHole() { pages.MakeUnreadable(kReadablePages * PageSize(), PageSize()); }
  // Checks no bounds: the bytes must end before the unreadable page, or the copy itself faults.
  void Write(size_t at, const std::string& bytes) const {
    std::memcpy(pages.Data() + at, bytes.data(), bytes.size());
  }
};

TEST_F(ImageAnalysisTest, ReadsGiveWhatArrivesBeforeAnUnreadablePage) {
  const auto end = static_cast<int64_t>(kReadablePages * PageSize());
  const PagesWithAHole memory;
  // As 7 is odd, the values run through all 256 bytes before repeating, so a read from a nearby
  // wrong offset shows.
  for (size_t i = 0; i < static_cast<size_t>(end); ++i) memory.pages.Data()[i] = static_cast<uint8_t>(i * 7);
  for (const int32_t use64 : {1, 0}) {
    ModuleInspector inspector;
    // No image is laid out here, so the result is ignored. ReadBytes needs only the base and the
    // process, not a finished analysis.
    inspector.OpenProcessModule(Self(), memory.pages.Address(), use64);
    const struct {
      int64_t offset;
      int32_t count;
      // At end - 10 only 10 of the 100 bytes asked for can be had, and these are kept. A read that
      // starts in the hole, or asks for 0 or -1 bytes, gives none.
      int32_t obtained;
    } cases[] = {{5, 100, 100}, {end - 10, 100, 10}, {end, 16, 0}, {0, 0, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
      // Filled beforehand, so a read that obtains nothing must be seen to empty the buffer.
      ByteBuffer out(std::vector<uint8_t>{1, 2, 3});
      EXPECT_EQ(inspector.ReadBytes(c.offset, c.count, out), c.obtained) << use64 << " " << c.offset;
      // Ends the test on a wrong length, so the comparison below stays within both buffers.
      ASSERT_EQ(out.Length(), c.obtained);
      if (c.obtained > 0) {
        EXPECT_EQ(std::memcmp(out.Data(), memory.pages.Data() + c.offset, out.Length()), 0);
      }
    }
  }
}

TEST_F(ImageAnalysisTest, TextsAreReadInChunksOfSixteenBytes) {
  const auto end = kReadablePages * PageSize();
  const PagesWithAHole memory;
  // The text fills the first chunk exactly and its end mark is the first byte of the second, so
  // reading must go on and then add nothing.
  memory.Write(0, std::string("exactly16bytes!!\0", 17));
  memory.Write(32, std::string("short\0", 6));
  // No end mark follows the 12000 letters soon enough: the text is cut at 10016, which is 626
  // chunks of 16 and the first multiple of 16 above 10000.
  memory.Write(64, std::string(12000, 'x'));
  // The first chunk takes 16 letters; the second gets only 4 before the unreadable page, and these
  // still belong to the text.
  memory.Write(end - 20, "ABCDEFGHIJKLMNOPQRST");
  const struct {
    int64_t offset;
    std::string text;
  } cases[] = {{0, "exactly16bytes!!"},
               {32, "short"},
               {64, std::string(10016, 'x')},
               {static_cast<int64_t>(end) - 20, "ABCDEFGHIJKLMNOPQRST"},
               {static_cast<int64_t>(end), ""}};
  ModuleInspector inspector;
  inspector.OpenProcessModule(Self(), memory.pages.Address(), 1);
  for (const auto& c : cases) {
    // Starts with other content, so even a read that finds nothing must replace it with an empty
    // text.
    Text text("old");
    EXPECT_EQ(inspector.ReadText(c.offset, text), static_cast<int32_t>(c.text.size())) << c.offset;
    EXPECT_EQ(text, Text(c.text)) << c.offset;
  }
}

}  // namespace
}  // namespace btdx
