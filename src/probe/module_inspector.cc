// The module inspector: attaching to an image in a process's memory or in a
// file, analysing its headers (the DOS header, the NT headers in either
// form, the section table, the export directory and the module name),
// reading its export and import tables, and the reads and address
// conversions that all of these go through.
#include "probe/module_inspector.h"

#include <algorithm>
#include <string>

#include "frame/late_bound.h"
#include "platform/files/file.h"
#include "platform/loader/modules.h"
#include "probe/export_table.h"
#include "runtime/byte_operations.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

constexpr int32_t kDosHeaderSize = 64;
constexpr int32_t kNtHeadersReadSize = 264;
constexpr int16_t kMostSections = 254;
constexpr int32_t kTextChunkSize = 16;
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
  size_t regionSize;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
};

template <typename Headers>
Headers CopyHeaders(const ByteBuffer& bytes) {
  Headers headers;
  std::copy_n(bytes.Data(), Headers::kByteCount, headers.bytes.begin());
  return headers;
}

constexpr int32_t kImportDescriptorSize = 20;
// Ends a walk over an import table that is never closed by an all-zero
// descriptor long before memory runs out.
constexpr size_t kImportDescriptorLimit = 65536;

// 文件不存在
constexpr const char* kFileMissing = "\xce\xc4\xbc\xfe\xb2\xbb\xb4\xe6\xd4\xda";

// The whole file, or nothing when it cannot be read or is beyond the reach
// of a byte buffer.
ByteBuffer ReadWholeImageFile(platform::FileHandle file) {
  const int64_t size = platform::GetFileSize(file);
  if (size <= 0 || size > INT32_MAX) return {};
  ByteBuffer bytes = BlankBytes(static_cast<int32_t>(size));
  int64_t done = 0;
  while (done < size) {
    const int64_t got = platform::ReadFileInto(file, bytes.Data() + done,
                                               static_cast<uint32_t>(size - done));
    if (got <= 0) break;
    done += got;
  }
  bytes.Truncate(static_cast<int32_t>(done));
  return bytes;
}

// A count of table entries as a byte count, kept to 32 bits as the image's
// own arithmetic keeps it; a product that wraps past 2^31 reads nothing.
int32_t TableBytes(int32_t entries, uint32_t entrySize) {
  return static_cast<int32_t>(static_cast<uint32_t>(entries) * entrySize);
}

}  // namespace

ProcessHandle CurrentProcessPseudoHandle() {
  return reinterpret_cast<ProcessHandle>(static_cast<intptr_t>(-1));
}

void ModuleInspector::Destroy() { *this = ModuleInspector(); }

std::unique_ptr<ModuleInspector> ModuleInspector::Clone() const {
  return std::make_unique<ModuleInspector>(*this);
}

void ModuleInspector::Reset() {
  headerBytes_ = ByteBuffer();
  process_ = nullptr;
  moduleBase_ = 0;
  ntHeadersOffset_ = 0;
  optionalMagic_ = 0;
  dosSignatureOk_ = 0;
  ntSignatureOk_ = 0;
  moduleName_ = Text();
}

Text ModuleInspector::OpenFileImage(const Text& path) {
  Reset();
  const platform::FileHandle file = platform::OpenFileForReading(path.Bytes());
  if (file == platform::kInvalidFile) return kFileMissing;
  headerBytes_ = ReadWholeImageFile(file);
  platform::CloseFile(file);
  fromMemory_ = 0;
  return AnalyzeDosHeader();
}

Text ModuleInspector::OpenProcessModule(ProcessHandle process, uint64_t moduleBase,
                                        std::optional<int32_t> use64BitAccess) {
  Reset();
  use64BitAccess_ = use64BitAccess.value_or(Wow64ApiPresent);
  if (use64BitAccess_ == 1) targetNotWow64_ = IsNotWow64Process(process);
  process_ = process;
  moduleBase_ = moduleBase;
  fromMemory_ = 1;
  if (ReadBytes(0, kDosHeaderSize, headerBytes_) != kDosHeaderSize) return kHeaderReadFailed;
  return AnalyzeDosHeader();
}

Text ModuleInspector::AnalyzeDosHeader() {
  if (headerBytes_.Length() < kDosHeaderSize) return kDosHeaderShort;
  dosSignatureOk_ = headerBytes_[0] == 'M' && headerBytes_[1] == 'Z';
  ntHeadersOffset_ = static_cast<int32_t>(Little32(headerBytes_.Data() + 60));
  return AnalyzeNtHeaders();
}

Text ModuleInspector::AnalyzeNtHeaders() {
  if (!IsOffsetInImage(ntHeadersOffset_)) return kNtHeadersOutside;
  ByteBuffer bytes;
  if (ReadBytes(ntHeadersOffset_, kNtHeadersReadSize, bytes) != kNtHeadersReadSize) {
    return kNtHeadersShort;
  }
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
  if (count < 1 || count > kMostSections) return Text(kSectionCountWrong) + ToText(count);
  const int32_t tableSize = count * kSectionHeaderSize;
  if (ReadBytes(sectionTable, tableSize, bytes) != tableSize) return kSectionTableShort;
  sections_.clear();
  for (int32_t at = 0; at < tableSize; at += kSectionHeaderSize) {
    sections_.push_back(SectionRecord::FromHeader(bytes.Data() + at));
  }
  const DataDirectory exports = dataDirectories_[0];
  if (exports.virtualAddress != 0 && exports.size != 0) {
    if (ReadBytes(ImageOffset(exports.virtualAddress), kExportDirectorySize, bytes) !=
        kExportDirectorySize) {
      return kExportDirectoryShort;
    }
    std::copy_n(bytes.Data(), kExportDirectorySize, exportDirectory_.begin());
    const int32_t name = ExportDirectory::FromBytes(exportDirectory_).name;
    if (name != 0) ReadText(ImageOffset(name), moduleName_);
  }
  return Text();
}

int32_t ModuleInspector::ReadExports(std::optional<ProcessHandle> process, ExportTable& table) {
  if (process) process_ = *process;
  table.records.clear();
  const DataDirectory entry = dataDirectories_[0];
  if (entry.virtualAddress == 0 || entry.size == 0) return 0;
  ByteBuffer bytes;
  if (ReadBytes(ImageOffset(entry.virtualAddress), kExportDirectorySize, bytes) <
      kExportDirectorySize) {
    return 0;
  }
  std::copy_n(bytes.Data(), kExportDirectorySize, exportDirectory_.begin());
  const ExportDirectory directory = ExportDirectory::FromBytes(exportDirectory_);
  if (directory.numberOfFunctions < 0 || directory.numberOfNames < 0 ||
      directory.addressOfFunctions == 0 ||
      directory.numberOfNames > directory.numberOfFunctions) {
    return 0;
  }
  table.directory = exportDirectory_;
  if (directory.name != 0) ReadText(ImageOffset(directory.name), table.moduleName);

  // One record for each group of four bytes that arrived, a short last group
  // included.
  ReadBytes(ImageOffset(directory.addressOfFunctions), TableBytes(directory.numberOfFunctions, 4),
            bytes);
  for (int32_t at = 0; at < bytes.Length(); at += 4) {
    const int32_t index = at / 4;
    const auto slotRva = static_cast<int32_t>(static_cast<uint32_t>(directory.addressOfFunctions) +
                                              4u * static_cast<uint32_t>(index));
    const auto functionRva = static_cast<int64_t>(LittleEndianAt(bytes, at, 4));
    table.records.push_back({slotRva, functionRva, index, Text()});
  }

  ByteBuffer ordinals;
  ByteBuffer namePointers;
  ReadBytes(ImageOffset(directory.addressOfNameOrdinals), TableBytes(directory.numberOfNames, 2),
            ordinals);
  ReadBytes(ImageOffset(directory.addressOfNames), TableBytes(directory.numberOfNames, 4),
            namePointers);
  const auto recordCount = static_cast<int64_t>(table.records.size());
  for (int64_t i = 0; i < directory.numberOfNames; ++i) {
    const auto ordinal = static_cast<int16_t>(LittleEndianAt(ordinals, 2 * i, 2));
    const auto namePointer = static_cast<int32_t>(LittleEndianAt(namePointers, 4 * i, 4));
    // A name pointer of 0 or below names nothing: its slot gets the empty
    // name.
    Text name;
    if (namePointer > 0) ReadText(ImageOffset(namePointer), name);
    if (ordinal >= 0 && ordinal < recordCount) {
      table.records[static_cast<size_t>(ordinal)].name = name;
    }
    // Past both tables every entry reads 0 and repeats this step's effect.
    if (2 * i >= ordinals.Length() && 4 * i >= namePointers.Length()) break;
  }
  return static_cast<int32_t>(table.records.size());
}

int32_t ModuleInspector::ReadImports(std::optional<ProcessHandle> process,
                                     std::vector<ImportDescriptor>& list) {
  if (process) process_ = *process;
  list.clear();
  const DataDirectory imports = dataDirectories_[1];
  if (imports.virtualAddress == 0 || imports.size == 0) return 0;
  int64_t offset = ImageOffset(imports.virtualAddress);
  ByteBuffer entry;
  while (list.size() < kImportDescriptorLimit &&
         ReadBytes(offset, kImportDescriptorSize, entry) == kImportDescriptorSize &&
         !IsAllZero(entry)) {
    const uint8_t* bytes = entry.Data();
    list.push_back({Little32(bytes), Little32(bytes + 4), Little32(bytes + 8), Little32(bytes + 12),
                    Little32(bytes + 16)});
    offset += kImportDescriptorSize;
  }
  return static_cast<int32_t>(list.size());
}

int32_t ModuleInspector::ReadBytes(int64_t offset, int32_t count, ByteBuffer& out) {
  if (fromMemory_ != 0) {
    const uint64_t address = moduleBase_ + static_cast<uint64_t>(offset);
    out = use64BitAccess_ == 1 ? ReadMemory64(process_, address, count)
                               : ReadMemory32(process_, static_cast<uint32_t>(address), count);
  } else if (count <= 0 || offset < 0 || offset >= headerBytes_.Length()) {
    out = ByteBuffer();
  } else {
    out = BytesMid(headerBytes_, static_cast<int32_t>(offset + 1), count);
  }
  return out.Length();
}

SectionRecord ModuleInspector::GetSection(int32_t position) const {
  if (position < 1 || position > GetSectionCount()) return {};
  return sections_[static_cast<size_t>(position - 1)];
}

int64_t ModuleInspector::GetDirectoryRva(int32_t number) const {
  if (number < 1 || number > kDataDirectoryCount) return 0;
  return dataDirectories_[static_cast<size_t>(number - 1)].virtualAddress;
}

int64_t ModuleInspector::GetDirectoryFileOffset(int32_t number) const {
  if (number < 1 || number > kDataDirectoryCount) return 0;
  return RvaToFileOffset(dataDirectories_[static_cast<size_t>(number - 1)].virtualAddress);
}

int64_t ModuleInspector::RvaToFileOffset(int64_t rva) const {
  for (const SectionRecord& section : sections_) {
    const int64_t start = section.virtualAddress;
    if (start <= rva && rva < start + static_cast<int64_t>(section.virtualSize)) {
      const auto offset = static_cast<uint32_t>(rva - start + section.pointerToRawData);
      return static_cast<int32_t>(offset);
    }
  }
  return 0;
}

int64_t ModuleInspector::FileOffsetToRva(int64_t offset) const {
  for (const SectionRecord& section : sections_) {
    const int64_t start = section.pointerToRawData;
    if (start <= offset && offset < start + static_cast<int64_t>(section.sizeOfRawData)) {
      return offset - start + section.virtualAddress;
    }
  }
  return 0;
}

int64_t ModuleInspector::ImageOffset(int64_t rva) const {
  return fromMemory_ != 0 ? rva : RvaToFileOffset(rva);
}

bool ModuleInspector::IsOffsetInImage(int64_t offset) {
  // A file image is its own region.
  if (fromMemory_ == 0) return offset > 0 && offset < headerBytes_.Length();
  return IsOffsetInQueriedRegion(offset);
}

bool ModuleInspector::IsOffsetInQueriedRegion(int64_t offset) {
  if (use64BitAccess_ != 0 && targetNotWow64_ != 0) {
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
    const auto regionSize = static_cast<int64_t>(Little64(region + kRegion64SizeAt));
    return 0 < offset && offset < regionSize;
  }
  // The region query of the program's own pointer size sees only the low 32
  // bits of the base.
  MemoryBasicInformation region{};
  size_t returned = 0;
  void* base = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(moduleBase_)));
  late_bound::NtQueryVirtualMemory(process_, base, kBasicInformationClass, &region, sizeof region,
                                   &returned);
  const auto regionSize = static_cast<int64_t>(static_cast<intptr_t>(region.regionSize));
  return 0 < offset && offset < regionSize;
}

int32_t ModuleInspector::ReadTextChunk(int64_t offset, uint8_t (&chunk)[16]) {
  if (fromMemory_ == 0) {
    ByteBuffer bytes;
    const int32_t got = ReadBytes(offset, kTextChunkSize, bytes);
    std::copy_n(bytes.Data(), got, chunk);
    return got;
  }
  uint64_t bytesRead = 0;
  late_bound::NtWow64ReadVirtualMemory64(late_bound::ReadRow::kMemory, process_,
                                         moduleBase_ + static_cast<uint64_t>(offset), chunk,
                                         kTextChunkSize, &bytesRead);
  return static_cast<int32_t>(std::min<uint64_t>(bytesRead, kTextChunkSize));
}

int32_t ModuleInspector::ReadText(int64_t offset, Text& text) {
  std::string result;
  for (int64_t k = 0; k <= kLastTextChunk; k += kTextChunkSize) {
    uint8_t chunk[kTextChunkSize] = {};
    const int32_t got = ReadTextChunk(offset + k, chunk);
    const uint8_t* end = std::find(chunk, chunk + kTextChunkSize, 0);
    result.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(end - chunk));
    if (got != kTextChunkSize || end != chunk + kTextChunkSize) break;
  }
  text = Text(result);
  return text.Length();
}

ByteBuffer ReadMemory64(std::optional<ProcessHandle> process, uint64_t address, int64_t count) {
  // The buffer holds the low 32 bits of the count, and the read asks for no
  // more than the buffer holds.
  const auto size = static_cast<int32_t>(static_cast<uint32_t>(count));
  if (count <= 0 || size <= 0) return {};
  ByteBuffer buffer = BlankBytes(size);
  uint64_t bytesRead = 0;
  late_bound::NtWow64ReadVirtualMemory64(late_bound::ReadRow::kMemory,
                                         process.value_or(CurrentProcessPseudoHandle()), address,
                                         buffer.Data(), static_cast<uint64_t>(size), &bytesRead);
  return BytesLeft(buffer, static_cast<int32_t>(std::min<uint64_t>(bytesRead, size)));
}

ByteBuffer ReadMemory32(std::optional<ProcessHandle> process, uint32_t address, int32_t count) {
  if (count <= 0) return {};
  ByteBuffer buffer = BlankBytes(count);
  size_t bytesRead = 0;
  late_bound::NtReadVirtualMemory(process.value_or(CurrentProcessPseudoHandle()),
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(address)),
                                  buffer.Data(), static_cast<size_t>(count), &bytesRead);
  return BytesLeft(buffer, static_cast<int32_t>(std::min<size_t>(bytesRead, count)));
}

int32_t IsNotWow64Process(ProcessHandle process) {
  const platform::ModuleHandle kernel32 = platform::FindLoadedModule("kernel32.dll");
  if (platform::FindModuleFunction(kernel32, "IsWow64Process") == nullptr) return 0;
  int32_t isWow64 = 0;
  late_bound::IsWow64Process(process, &isWow64);
  return (isWow64 & 1) == 0 ? 1 : 0;
}

bool IsAllZero(const ByteBuffer& bytes) {
  return std::all_of(bytes.Bytes().begin(), bytes.Bytes().end(),
                     [](uint8_t byte) { return byte == 0; });
}

}  // namespace btdx
