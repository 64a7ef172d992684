#include "archive/unpack_archive.h"

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "archive/output_disk.h"
#include "archive/output_path.h"
#include "archive/output_writer.h"
#include "archive/size_text.h"
#include "archive/wide_file.h"
#include "platform/process/console.h"
#include "runtime/byte_operations.h"
#include "runtime/console_output.h"
#include "runtime/extract_value.h"
#include "runtime/file_object.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

constexpr int64_t kVariantOffset = 8;
constexpr int32_t kFirstRecordOffset = 24;
constexpr size_t kRecordValues = 9;
constexpr size_t kDataOffsetValue = 4;
constexpr size_t kPackedSizeValue = 6;
constexpr size_t kDataSizeValue = 7;

// 错误的列头,GNRL 数量不正确。
constexpr const char* kBrokenNameTableMessage =
    "\xb4\xed\xce\xf3\xb5\xc4\xc1\xd0\xcd\xb7" ",GNRL "
    "\xca\xfd\xc1\xbf\xb2\xbb\xd5\xfd\xc8\xb7\xa1\xa3";

struct ArchiveHeader {
  int64_t archiveSize;
  int32_t fileCount;
  int64_t nameTableOffset;
};

bool ReadMagic(const WideFile& archive, const Text& expected) {
  return ToText(ReadFileBytes(archive, 4)) == expected;
}

// "BTDX", then "GNRL" at offset 8, a file count of at least 1 and the name
// table's offset. Nothing when the archive is not one of ours.
std::optional<ArchiveHeader> ReadArchiveHeader(const WideFile& archive) {
  if (!ReadMagic(archive, "BTDX")) return std::nullopt;
  ArchiveHeader header{};
  header.archiveSize = GetFileSize64(archive);
  SeekFile64(archive, kVariantOffset);
  if (!ReadMagic(archive, "GNRL")) return std::nullopt;
  header.fileCount = static_cast<int32_t>(
      AsNumber(ExtractValue(ReadFileBytes(archive, 4), ValueType::kInt32)));
  if (header.fileCount < 1) return std::nullopt;
  header.nameTableOffset = AsNumber(ExtractValue(ReadFileBytes(archive, 8), ValueType::kInt64));
  return header;
}

// The stored names, one per file in record order; nothing when the table is
// broken (a length of 0, or the table ends before the last name).
std::optional<TextArray> ReadStoredNames(const WideFile& archive, const ArchiveHeader& header) {
  // A negative offset cannot be reached; the table is then as absent as one
  // that starts at or beyond the end of the file.
  if (header.nameTableOffset < 0) return std::nullopt;
  SeekFile64(archive, header.nameTableOffset);
  const ByteBuffer table = ReadFileBytes(archive, header.archiveSize - header.nameTableOffset);
  // The list grows as names are read: a header can claim far more files
  // than its table names.
  TextArray names;
  int32_t cursor = 1;
  for (int32_t i = 1; i <= header.fileCount; ++i) {
    const auto length = static_cast<uint16_t>(
        AsNumber(ExtractValue(table, ValueType::kInt16, &cursor)));
    if (length < 1 || cursor == -1) return std::nullopt;
    names.Append(ToText(BytesMid(table, cursor, length)));
    const int64_t next = int64_t{cursor} + length;
    cursor = next > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(next);
  }
  return names;
}

void PrintListingLine(int32_t number, const Text& name, uint32_t dataSize) {
  WriteConsoleValues({ToText(number), " ", name, " ", FormatSizeText(dataSize), "\r\n"});
}

// One line on standard error about what was not done as asked, a stored
// file or the archive: "btdx-unpack: WHAT: NAME".
void ReportNotWritten(const std::string& what, const Text& name) {
  const std::string notice = "btdx-unpack: " + what + ": " + name.Bytes() + "\n";
  platform::WriteStandardError(notice.data(), static_cast<uint32_t>(notice.size()));
}

// A file that could not be created, or not be written in full, keeps what
// was written; the notice gives the system's reason.
void ReportFailedWrite(const WriteResult& result, const Text& name) {
  if (result.outcome == WriteOutcome::kNotCreated) {
    ReportNotWritten("not written, " + result.reason, name);
  } else if (result.outcome == WriteOutcome::kWriteFailed) {
    ReportNotWritten("not written in full, " + result.reason, name);
  }
}

// Lists and writes each file, reading the records through a second opening
// of the archive by its system-code-page path.
void ExtractFiles(const Text& path, const Text& outputFolder, WideFile& archive,
                  const TextArray& names) {
  const ScopedFileObject records(OpenFileObject(path));
  if (!records.Get()) return;
  SeekFileObject(records.Get(), kFirstRecordOffset);
  SystemDisk disk;
  std::array<int32_t, kRecordValues> record{};
  for (int32_t i = 1; i <= names.Count(); ++i) {
    ReadIntoVariables(records.Get(), record);
    // Both are unsigned: a size of 2 GiB or more is a size, not a sign.
    const auto dataOffset = static_cast<uint32_t>(record[kDataOffsetValue]);
    const auto dataSize = static_cast<uint32_t>(record[kDataSizeValue]);
    PrintListingLine(i, names[i], dataSize);
    if (StoredNameLeavesFolder(names[i])) {
      ReportNotWritten("not written, the name leads out of the output folder", names[i]);
      continue;
    }
    SeekFile64(archive, dataOffset);
    const WriteResult written = WriteFileWithDirectories(OutputPathOf(outputFolder, names[i]),
                                                         FileData{archive.Handle(), dataSize}, disk);
    ReportFailedWrite(written, names[i]);
    // The bytes are copied as they are stored, as always: a packed entry's
    // file then holds its zlib stream, which the user should hear of.
    if (written.outcome == WriteOutcome::kWritten && record[kPackedSizeValue] != 0) {
      ReportNotWritten("stored packed, written as its zlib stream (btdx extract inflates it)",
                       names[i]);
    }
  }
  archive.CloseFileHandle();
}

}  // namespace

void UnpackArchive(const Text& path) {
  const Text outputFolder = OutputFolderOf(path);
  WideFile archive = OpenFileWide(ToWideText(path));
  const std::optional<ArchiveHeader> header = ReadArchiveHeader(archive);
  if (!header) return;
  const std::optional<TextArray> names = ReadStoredNames(archive, *header);
  if (!names) {
    WriteConsoleValues({kBrokenNameTableMessage, "\r\n"});
    return;
  }
  ExtractFiles(path, outputFolder, archive, *names);
}

void ReportPathOutsideCodePage(const Text& path, uint32_t codePage) {
  ReportNotWritten("not opened, its path has characters outside code page " +
                       std::to_string(codePage) + " (btdx extract opens it)",
                   path);
}

}  // namespace btdx
