// Attaching the inspector to an image and analysing its headers: the DOS
// header, the NT headers in either form, the section table, the export
// directory and the module name.
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/late_bound.h"
#include "platform/modules.h"
#include "probe/module_object.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

constexpr int32_t kDosHeaderSize = 64;
// The size of the 64-bit NT headers: 4 bytes of signature, 20 of file header and 240 of optional
// header. The 32-bit form needs only 248 of them.
constexpr int32_t kNtHeadersReadSize = 264;
constexpr int16_t kMostSections = 254;
constexpr int32_t kTextChunkSize = 16;
// Offset of the last chunk that ReadText fetches: 0, 16, ... 10000 are 626 chunks, so a text is
// cut off at 10016 bytes.
constexpr int64_t kLastTextChunk = 10000;

// 打开进程内存  读取模块头64字节失败
constexpr const char* kHeaderReadFailed =
    "\xb4\xf2\xbf\xaa\xbd\xf8\xb3\xcc\xc4\xda\xb4\xe6  \xb6\xc1\xc8\xa1\xc4\xa3\xbf\xe9\xcd\xb7"
    "64\xd7\xd6\xbd\xda\xca\xa7\xb0\xdc";
// 分析DOS头 数据读取错误，字节不足64
constexpr const char* kDosHeaderShort =
    "\xb7\xd6\xce\xf6" "DOS\xcd\xb7 \xca\xfd\xbe\xdd\xb6\xc1\xc8\xa1\xb4\xed\xce\xf3\xa3\xac"
    "\xd7\xd6\xbd\xda\xb2\xbb\xd7\xe3" "64";
// 分析PE头 PE头偏移不在基地址范围内
constexpr const char* kNtHeadersOutside =
    "\xb7\xd6\xce\xf6PE\xcd\xb7 PE\xcd\xb7\xc6\xab\xd2\xc6\xb2\xbb\xd4\xda\xbb\xf9\xb5\xd8\xd6"
    "\xb7\xb7\xb6\xce\xa7\xc4\xda";
// 分析PE头 数据长度不到264
constexpr const char* kNtHeadersShort =
    "\xb7\xd6\xce\xf6PE\xcd\xb7 \xca\xfd\xbe\xdd\xb3\xa4\xb6\xc8\xb2\xbb\xb5\xbd" "264";
// 分析PE头 节不正确 (followed by the count)
constexpr const char* kSectionCountWrong =
    "\xb7\xd6\xce\xf6PE\xcd\xb7 \xbd\xda\xb2\xbb\xd5\xfd\xc8\xb7 ";
// 分析PE头 节数不正确
constexpr const char* kSectionTableShort =
    "\xb7\xd6\xce\xf6PE\xcd\xb7 \xbd\xda\xca\xfd\xb2\xbb\xd5\xfd\xc8\xb7";
// 分析PE头 导出表长度不正确
constexpr const char* kExportDirectoryShort =
    "\xb7\xd6\xce\xf6PE\xcd\xb7 \xb5\xbc\xb3\xf6\xb1\xed\xb3\xa4\xb6\xc8\xb2\xbb\xd5\xfd\xc8\xb7";

constexpr int32_t kBasicInformationClass = 0;
constexpr uint64_t kRegion64Size = 48;
constexpr size_t kRegion64SizeAt = 24;

// The region record of the program's own pointer size: 28 bytes with the
// size at offset 12 for 32-bit pointers.
struct MemoryBasicInformation {
  void* baseAddress;
  void* allocationBase;
  uint32_t allocationProtect;
  // With 64-bit pointers, padding before this field puts it at offset 24 and makes the record 48
  // bytes.
  size_t regionSize;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
};

// `bytes` must hold at least Headers::kByteCount bytes; AnalyzeNtHeaders sees to that by reading
// enough for the larger form first.
template <typename Headers>
Headers CopyHeaders(const ByteBuffer& bytes) {
  Headers headers;
  std::copy_n(bytes.Data(), Headers::kByteCount, headers.bytes.begin());
  return headers;
}

}  // namespace

// Runs the whole header analysis and returns an empty text on success, otherwise the message of
// the first step that failed.
Text ModuleInspector::OpenProcessModule(ProcessHandle process, uint64_t moduleBase,
                                        std::optional<int32_t> use64BitAccess) {
  Reset();
  use64BitAccess_ = use64BitAccess.value_or(Wow64ApiPresent);
  if (use64BitAccess_ == 1) targetNotWow64_ = IsNotWow64Process(process);
  // Process, base and mode must be in place before the first ReadBytes, which is given only an
  // offset.
  process_ = process;
  moduleBase_ = moduleBase;
  fromMemory_ = 1;
  if (ReadBytes(0, kDosHeaderSize, headerBytes_) != kDosHeaderSize) return kHeaderReadFailed;
  return AnalyzeDosHeader();
}

Text ModuleInspector::AnalyzeDosHeader() {
  if (headerBytes_.Length() < kDosHeaderSize) return kDosHeaderShort;
  // A wrong signature is only recorded and does not stop the analysis; the NT signature is treated
  // the same way.
  dosSignatureOk_ = headerBytes_[0] == 'M' && headerBytes_[1] == 'Z';
  // The last four bytes of the DOS header hold the offset of the NT headers. Read as signed, a
  // value from 0x80000000 up turns negative and fails the test for a positive offset.
  ntHeadersOffset_ = static_cast<int32_t>(Little32(headerBytes_.Data() + 60));
  return AnalyzeNtHeaders();
}

Text ModuleInspector::AnalyzeNtHeaders() {
  if (!IsOffsetInImage(ntHeadersOffset_)) return kNtHeadersOutside;
  ByteBuffer bytes;
  if (ReadBytes(ntHeadersOffset_, kNtHeadersReadSize, bytes) != kNtHeadersReadSize) {
    return kNtHeadersShort;
  }
  // The magic follows the 4-byte signature and the 20-byte file header. It has to be known before
  // the copy, as it decides which form the same bytes are read as.
  optionalMagic_ = Little16(bytes.Data() + 24);
  int16_t count = 0;
  int64_t sectionTable = ntHeadersOffset_;
  if (IsPe32Plus()) {
    ntHeaders64_ = CopyHeaders<NtHeaders64>(bytes);
    count = ntHeaders64_.NumberOfSections();
    ntSignatureOk_ = ntHeaders64_.Signature() == kNtSignature;
    dataDirectories_ = ntHeaders64_.Directories();
    sectionTable += NtHeaders64::kByteCount;
  } else {
    ntHeaders32_ = CopyHeaders<NtHeaders32>(bytes);
    count = ntHeaders32_.NumberOfSections();
    ntSignatureOk_ = ntHeaders32_.Signature() == kNtSignature;
    dataDirectories_ = ntHeaders32_.Directories();
    sectionTable += NtHeaders32::kByteCount;
  }
  // The count is signed, so a stored value of 0x8000 or more is negative and refused here too. The
  // upper limit also keeps the table size below far from overflowing.
  if (count < 1 || count > kMostSections) return Text(kSectionCountWrong) + ToText(count);
  const int32_t tableSize = count * kSectionHeaderSize;
  // `bytes` can be reused because the headers have already been copied out of it.
  if (ReadBytes(sectionTable, tableSize, bytes) != tableSize) return kSectionTableShort;
  // The old records go only once the new table has been read in full.
  sections_.clear();
  for (int32_t at = 0; at < tableSize; at += kSectionHeaderSize) {
    sections_.push_back(SectionRecord::FromHeader(bytes.Data() + at));
  }
  // Directory 0 is the export table. An image without one is no error: the analysis still
  // succeeds, with the export directory and module name left alone.
  const DataDirectory exports = dataDirectories_[0];
  if (exports.virtualAddress != 0 && exports.size != 0) {
    if (ReadBytes(ImageOffset(exports.virtualAddress), kExportDirectorySize, bytes) !=
        kExportDirectorySize) {
      return kExportDirectoryShort;
    }
    std::copy_n(bytes.Data(), kExportDirectorySize, exportDirectory_.begin());
    const int32_t name = ExportDirectory::FromBytes(exportDirectory_).name;
    // The result is not checked, so a name that cannot be read leaves the module name empty
    // without failing the analysis.
    if (name != 0) ReadText(ImageOffset(name), moduleName_);
  }
  return Text();
}

// Offset 0 is refused as well, since the image's own DOS header lies there.
bool ModuleInspector::IsOffsetInImage(int64_t offset) {
  // A file image is its own region.
  if (fromMemory_ == 0) return offset > 0 && offset < headerBytes_.Length();
  return IsOffsetInQueriedRegion(offset);
}

bool ModuleInspector::IsOffsetInQueriedRegion(int64_t offset) {
  if (use64BitAccess_ != 0 && targetNotWow64_ != 0) {
    // Stays non-zero when the function is missing, so that case counts as no answer.
    int32_t status = -1;
    uint8_t region[kRegion64Size] = {};
    const platform::ModuleHandle ntdll = platform::FindLoadedModule("ntdll.dll");
    if (platform::FindModuleFunction(ntdll, "NtWow64QueryVirtualMemory64") != nullptr) {
      uint64_t returned = 0;
      status = late_bound::NtWow64QueryVirtualMemory64(process_, moduleBase_, kBasicInformationClass,
                                                       region, kRegion64Size, &returned);
    }
    // Without an answer the check lets every offset pass.
    if (status != 0) return true;
    // The size counts from the module base, so only the region that starts there is accepted: if
    // it is one page of 4096 bytes, offset 0xF0 passes and 0x1000 does not.
    const auto regionSize = static_cast<int64_t>(Little64(region + kRegion64SizeAt));
    return 0 < offset && offset < regionSize;
  }
  // The region query of the program's own pointer size sees only the low 32
  // bits of the base.
  MemoryBasicInformation region{};
  size_t returned = 0;
  void* base = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(moduleBase_)));
  // The status is not looked at. A query that fills in nothing leaves the size 0 and so refuses
  // every offset, the opposite of the 64-bit branch above.
  late_bound::NtQueryVirtualMemory(process_, base, kBasicInformationClass, &region, sizeof region,
                                   &returned);
  const auto regionSize = static_cast<int64_t>(static_cast<intptr_t>(region.regionSize));
  return 0 < offset && offset < regionSize;
}

// Returns how many bytes of the chunk were obtained; the rest keeps what the caller put there.
int32_t ModuleInspector::ReadTextChunk(int64_t offset, uint8_t (&chunk)[16]) {
  if (fromMemory_ == 0) {
    ByteBuffer bytes;
    const int32_t got = ReadBytes(offset, kTextChunkSize, bytes);
    std::copy_n(bytes.Data(), got, chunk);
    return got;
  }
  // Starts at 0, so a read that reports nothing counts as no bytes.
  uint64_t bytesRead = 0;
  late_bound::NtWow64ReadVirtualMemory64(late_bound::ReadRow::kMemory, process_,
                                         moduleBase_ + static_cast<uint64_t>(offset), chunk,
                                         kTextChunkSize, &bytesRead);
  return static_cast<int32_t>(std::min<uint64_t>(bytesRead, kTextChunkSize));
}

// Gathers a zero-terminated text in 16-byte chunks, so that a short text near the end of readable
// memory needs no long read. "ntdll.dll" ends in the first chunk at index 9; a text of exactly 16
// characters needs a second chunk to find its zero.
int32_t ModuleInspector::ReadText(int64_t offset, Text& text) {
  std::string result;
  for (int64_t k = 0; k <= kLastTextChunk; k += kTextChunkSize) {
    // The zeros end a short read: after 5 bytes obtained, the search below stops at index 5 at the
    // latest.
    uint8_t chunk[kTextChunkSize] = {};
    const int32_t got = ReadTextChunk(offset + k, chunk);
    const uint8_t* end = std::find(chunk, chunk + kTextChunkSize, 0);
    result.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(end - chunk));
    if (got != kTextChunkSize || end != chunk + kTextChunkSize) break;
  }
  // `text` is replaced even when nothing could be read, and is then empty.
  text = Text(result);
  return text.Length();
}

}  // namespace btdx
