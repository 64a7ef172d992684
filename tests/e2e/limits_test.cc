// Limits by design, on crafted archives: memory does not grow with the
// header's file count or with a file's size, only with the real size of the
// name table; the largest file a record can claim is copied in pieces. Each
// run also happens in a child held to an address-space limit far below what
// a count-sized list or a whole-file buffer would take.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;
using W = ArchiveWriter;

// The program needs a few MiB of address space for itself.
constexpr uint64_t kMemoryLimit = 32u << 20;

ChildResult UnpackLimited(const fs::path& archive) {
  ChildOptions options;
  if (MemoryLimitsApply()) options.memoryLimitBytes = kMemoryLimit;
  return RunChild({UnpackProgram(), archive.string()}, options);
}

void ExpectNormalEnd(const ChildResult& result) {
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "") << "no out-of-memory box, nothing else";
}

TEST(LimitsTest, AHugeFileCountWithATinyTableEndsWithTheNameTableMessage) {
  for (const int32_t count : {INT32_MAX, 100'000'000}) {
    TempFolder folder;
    ArchiveLayout layout;
    layout.fileCount = count;
    W({{"a.txt", "a"}, {"b.txt", "b"}}, layout).WriteTo(folder / "Main.arc");
    const ChildResult result = UnpackLimited(folder / "Main.arc");
    ExpectNormalEnd(result);
    EXPECT_EQ(result.out, BrokenNameTableLine()) << count;
    EXPECT_EQ(TreeBelow(folder.Path(), "Main.arc"), Tree{}) << count;
  }
}

// A table offset past the end of a large archive reads nothing: the read
// must not first make room for the whole archive.
TEST(LimitsTest, ATableOffsetPastTheEndOfALargeArchiveTakesNoMemory) {
  TempFolder folder;
  constexpr uint64_t kSize = 8 * kMemoryLimit;
  ArchiveLayout layout;
  layout.nameTableOffset = static_cast<int64_t>(kSize) + 1000;
  W({{"a.txt", "a"}}, layout).WriteTo(folder / "Main.arc");
  fs::resize_file(folder / "Main.arc", kSize);  // the rest is a hole: no real space used
  const ChildResult result = UnpackLimited(folder / "Main.arc");
  ExpectNormalEnd(result);
  EXPECT_EQ(result.out, BrokenNameTableLine());
  EXPECT_EQ(TreeBelow(folder.Path(), "Main.arc"), Tree{});
}

TEST(LimitsTest, ARecordClaimingFourGibibytesGetsTheBytesThatAreThere) {
  TempFolder folder;
  const std::string table = W::NameEntry("big.bin");
  const std::string data = "only these bytes";
  const auto dataOffset = static_cast<uint32_t>(24 + 36);
  const std::string bytes = "BTDX" + W::Little32(1) + "GNRL" + W::Little32(1) +
                            W::Little64(dataOffset + data.size()) +
                            W::Record(dataOffset, 0xFFFFFFFFu) + data + table;
  WriteWholeFileForTest(folder / "Main.arc", bytes);
  const ChildResult result = UnpackLimited(folder / "Main.arc");
  ExpectNormalEnd(result);
  EXPECT_EQ(result.out, "1 big.bin 3.99 GB\r\n");
  EXPECT_EQ(ReadWholeFile(folder / "big.bin"), data + table);
}

// A real file twice the size of the limit: only a copy in pieces fits.
TEST(LimitsTest, AFileLargerThanTheMemoryLimitIsCopiedInPieces) {
  TempFolder folder;
  constexpr uint32_t kSize = 2 * static_cast<uint32_t>(kMemoryLimit);
  const std::string head = "first bytes", tail = "last bytes";
  const auto dataOffset = static_cast<uint32_t>(24 + 36);
  {
    // The bytes between head and tail are a hole in the archive: zeros.
    std::ofstream archive(folder / "Main.arc", std::ios::binary);
    archive << "BTDX" << W::Little32(1) << "GNRL" << W::Little32(1)
            << W::Little64(uint64_t{dataOffset} + kSize) << W::Record(dataOffset, kSize) << head;
    archive.seekp(dataOffset + kSize - tail.size());
    archive << tail << W::NameEntry("large\\file.bin");
  }
  const ChildResult result = UnpackLimited(folder / "Main.arc");
  ExpectNormalEnd(result);
  EXPECT_EQ(result.out, "1 large\\file.bin 64.0 MB\r\n");
  const fs::path written = folder / "large" / "file.bin";
  ASSERT_EQ(fs::file_size(written), kSize);
  std::ifstream in(written, std::ios::binary);
  std::string start(head.size(), '\0'), end(tail.size(), '\0'), middle(4, '\1');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  in.seekg(kSize / 2);
  in.read(middle.data(), 4);
  in.seekg(kSize - tail.size());
  in.read(end.data(), static_cast<std::streamsize>(end.size()));
  EXPECT_EQ(start, head);
  EXPECT_EQ(middle, std::string(4, '\0'));
  EXPECT_EQ(end, tail);
}

TEST(LimitsTest, TenThousandNamesInOneArchive) {
  TempFolder folder;
  std::vector<StoredFile> files;
  std::string expectedOut;
  Tree expectedTree;
  for (int i = 1; i <= 10'000; ++i) {
    const std::string level = "d" + std::to_string(i % 100);
    const std::string name = "f" + std::to_string(i) + ".txt";
    const std::string content = std::to_string(i * 7);
    files.push_back({level + "\\" + name, content});
    expectedOut += std::to_string(i) + " " + level + "\\" + name + " " +
                   std::to_string(content.size()) + " bytes\r\n";
    expectedTree[level + "/"] = "";
    expectedTree[level + "/" + name] = content;
  }
  W(files).WriteTo(folder / "Main.arc");
  const ChildResult result = UnpackLimited(folder / "Main.arc");
  ExpectNormalEnd(result);
  EXPECT_EQ(result.out, expectedOut);
  EXPECT_EQ(TreeBelow(folder.Path(), "Main.arc"), expectedTree);
}

}  // namespace
}  // namespace btdx
