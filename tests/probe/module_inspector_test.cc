// The inspector on an image file: the analysis, the accessors, the address
// conversions and the export and import tables read through file offsets.
#include "probe/module_inspector.h"

#include <gtest/gtest.h>

#include <cstring>

#include "made_up_image.h"
#include "probe/export_table.h"
#include "probe_messages.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;

// Writes image bytes to a file, opens it with a ModuleInspector and compares the answers with the
// TestImage that produced the bytes, so expected offsets and sizes are taken from the image. An
// OpenedFile ties the inspector to the folder its file lies in; members are destroyed in reverse
// order, so the inspector goes before the folder. An empty outcome means that opening succeeded,
// and tests of good images build on that. The last test depends on its order of calls: clone
// first, then Reset, then Destroy.
struct OpenedFile {
  TempFolder folder;
  ModuleInspector inspector;
  Text outcome;
};

// Asserts nothing about the outcome, so that the same helper serves good images and files too
// short to analyse; the caller compares `outcome` itself.
std::unique_ptr<OpenedFile> OpenFile(const std::string& bytes) {
  auto opened = std::make_unique<OpenedFile>();
  const auto path = opened->folder / "image.dll";
  WriteWholeFileForTest(path, bytes);
  opened->outcome = opened->inspector.OpenFileImage(Text(path.string()));
  return opened;
}

std::string SectionName(const SectionRecord& section) {
  return std::string(section.name.begin(), section.name.end());
}

TEST(ModuleInspectorFileTest, AnalysesBothFormsAndReadsTheirTables) {
  for (const bool pe32Plus : {true, false}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    const TestImage image = MadeUpImage(pe32Plus);
    const std::string file = image.FileBytes();
    const auto opened = OpenFile(file);
    ModuleInspector& inspector = opened->inspector;
    ASSERT_EQ(opened->outcome, Text());
    EXPECT_EQ(inspector.IsFromMemory(), 0);
    EXPECT_EQ(inspector.IsDosSignatureOk(), 1);
    EXPECT_EQ(inspector.IsNtSignatureOk(), 1);
    EXPECT_EQ(inspector.IsPe32Plus(), pe32Plus);
    EXPECT_EQ(inspector.IsPe32(), !pe32Plus);
    EXPECT_EQ(inspector.GetOptionalMagic(), pe32Plus ? 0x20B : 0x10B);
    // The NT headers of the made-up file start at 0x80. Their size differs between the two forms,
    // so the comparison takes its length from the image and not from the inspector's header type.
    const std::string ntBytes = file.substr(0x80, image.NtHeadersSize());
    if (pe32Plus) {
      const auto headers = inspector.GetNtHeaders64();
      EXPECT_EQ(std::memcmp(headers.bytes.data(), ntBytes.data(), ntBytes.size()), 0);
    } else {
      const auto headers = inspector.GetNtHeaders32();
      EXPECT_EQ(std::memcmp(headers.bytes.data(), ntBytes.data(), ntBytes.size()), 0);
    }
    ASSERT_EQ(inspector.GetSectionCount(), 3);
    // The inspector counts sections from 1 and the test image from 0: section 2 here is
    // image.sections[1]. With three sections, 0 and 4 lie just outside and give a default record.
    const SectionRecord edata = inspector.GetSection(2);
    // The name is 8 bytes filled up with NULs. The explicit length keeps the two NULs, which a
    // plain C string would lose.
    EXPECT_EQ(SectionName(edata), std::string(".edata\0\0", 8));
    EXPECT_EQ(edata.virtualAddress, kMadeUpExportRva);
    EXPECT_EQ(edata.pointerToRawData, image.RawOffset(1));
    EXPECT_EQ(inspector.GetSection(0), SectionRecord());
    EXPECT_EQ(inspector.GetSection(4), SectionRecord());
    // Directories count from 1 as well, so 1 is image.directories[0], the exports. Number 0 and
    // number 17, one past the usual sixteen, give 0.
    EXPECT_EQ(inspector.GetDirectoryRva(1), kMadeUpExportRva);
    EXPECT_EQ(inspector.GetDirectoryRva(2), kMadeUpImportRva);
    EXPECT_EQ(inspector.GetDirectoryRva(0), 0);
    EXPECT_EQ(inspector.GetDirectoryRva(17), 0);
    // Equals the section's raw offset because the export directory starts exactly where .edata
    // does, at 0x2000.
    EXPECT_EQ(inspector.GetDirectoryFileOffset(1), image.RawOffset(1));
    EXPECT_EQ(inspector.GetModuleName(), Text("made-up.dll"));

    ExportTable table;
    // Without a process handle the tables come from the opened file.
    EXPECT_EQ(inspector.ReadExports(std::nullopt, table), 8);
    EXPECT_EQ(table.records, MadeUpRecords());
    EXPECT_EQ(table.moduleName, Text("made-up.dll"));
    EXPECT_EQ(std::memcmp(table.directory.data(), file.data() + image.RawOffset(1), 40), 0);

    std::vector<ImportDescriptor> imports;
    // Two descriptors precede the all-zero one; the 0x11 bytes behind it must not turn into a
    // third.
    EXPECT_EQ(inspector.ReadImports(std::nullopt, imports), 2);
    EXPECT_EQ(imports, MadeUpImports());
  }
}

// Image addresses map into sections by their virtual size, file offsets by
// their raw size; outside every section both give 0.
TEST(ModuleInspectorFileTest, ConvertsBetweenImageAddressesAndFileOffsets) {
  const TestImage image = MadeUpImage();
  const auto opened = OpenFile(image.FileBytes());
  const ModuleInspector& inspector = opened->inspector;
  const int64_t text = image.RawOffset(0), edata = image.RawOffset(1);
  // .text is 0x100 bytes long in memory, so 0x10FF is its last address and 0x1100 already gives 0.
  const struct {
    int64_t rva, offset;
  } toFile[] = {{0x1000, text}, {0x10FF, text + 0xFF}, {0x1100, 0}, {0x2005, edata + 5},
                {0x0, 0},       {0x400, 0},          {-1, 0}};
  for (const auto& c : toFile) EXPECT_EQ(inspector.RvaToFileOffset(c.rva), c.offset) << c.rva;
  // .text + 0x150 lies past the virtual size but within the raw data, so it still converts. At
  // .text + 0x200 the raw data of .edata begins, hence 0x2000.
  const struct {
    int64_t offset, rva;
  } toImage[] = {{text, 0x1000}, {text + 0x150, 0x1150}, {edata + 5, 0x2005}, {0x80, 0},
                 {text + 0x200, 0x2000}};
  for (const auto& c : toImage) EXPECT_EQ(inspector.FileOffsetToRva(c.offset), c.rva) << c.offset;
}

TEST(ModuleInspectorFileTest, AMissingOrShortFileIsReported) {
  ModuleInspector inspector;
  EXPECT_EQ(inspector.OpenFileImage(Text("/no/such/folder/image.dll")), Text(kFileMissing));
  // One byte less than the 64 of a DOS header.
  EXPECT_EQ(OpenFile(std::string(63, 'M'))->outcome, Text(kDosHeaderShort));
}

TEST(ModuleInspectorFileTest, ReadsBytesOnlyWithinTheFile) {
  std::string file = MadeUpImage().FileBytes();
  const auto opened = OpenFile(file);
  const auto size = static_cast<int64_t>(file.size());
  // A read across the end is cut: 10 bytes asked for at size - 3 give 3. A start at the end, a
  // negative offset and a count of zero or less give none.
  const struct {
    int64_t offset;
    int32_t count;
    int32_t obtained;
  } cases[] = {{0, 2, 2}, {size - 3, 10, 3}, {size, 1, 0}, {-1, 4, 0}, {0, 0, 0}, {0, -5, 0}};
  for (const auto& c : cases) {
    // Starts with two bytes so that a read that obtains nothing is seen to empty the buffer.
    ByteBuffer out(std::vector<uint8_t>{9, 9});
    EXPECT_EQ(opened->inspector.ReadBytes(c.offset, c.count, out), c.obtained) << c.offset;
    ASSERT_EQ(out.Length(), c.obtained);
    // Skipped for empty results, where an offset of -1 would point before the file's bytes.
    if (c.obtained > 0) {
      EXPECT_EQ(std::memcmp(out.Data(), file.data() + c.offset, static_cast<size_t>(c.obtained)), 0);
    }
  }
}

TEST(ModuleInspectorFileTest, ResetKeepsTheTablesAndACloneStandsAlone) {
  const auto opened = OpenFile(MadeUpImage().FileBytes());
  ModuleInspector& inspector = opened->inspector;
  // Taken before Reset, so that the clone can show later that neither Reset nor Destroy reaches
  // it.
  const auto clone = inspector.Clone();
  inspector.Reset();
  EXPECT_EQ(inspector.GetModuleName(), Text());
  EXPECT_EQ(inspector.IsDosSignatureOk(), 0);
  EXPECT_EQ(inspector.IsNtSignatureOk(), 0);
  EXPECT_EQ(inspector.GetOptionalMagic(), 0);
  EXPECT_EQ(inspector.NtHeadersOffset(), 0);
  EXPECT_TRUE(inspector.HeaderBytes().IsEmpty());
  // Reset clears the headers and the values read from them, but the section and directory tables
  // stay until Destroy.
  EXPECT_EQ(inspector.GetSectionCount(), 3);
  EXPECT_EQ(inspector.GetDirectoryRva(1), kMadeUpExportRva);

  EXPECT_EQ(clone->GetModuleName(), Text("made-up.dll"));
  EXPECT_EQ(clone->GetOptionalMagic(), 0x20B);
  EXPECT_FALSE(clone->HeaderBytes().IsEmpty());

  inspector.Destroy();
  EXPECT_EQ(inspector.GetSectionCount(), 0);
  EXPECT_EQ(clone->GetSectionCount(), 3);
}

}  // namespace
}  // namespace btdx
