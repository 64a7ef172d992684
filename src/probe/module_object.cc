/*
 * Serves the bytes of an executable image from a file held in memory or from a process, and maps
 * between RVAs and file offsets. fromMemory_ selects the source: ReadBytes takes file offsets in
 * one mode and offsets from moduleBase_ in the other, and ImageOffset produces whichever kind
 * fits. ReadImports builds on both and needs the directory and section tables to be filled
 * beforehand. Failed or partial reads show up as a short buffer, so callers compare lengths
 * instead of checking a status.
 */
#include "probe/module_object.h"

#include <algorithm>

#include "frame/late_bound.h"
#include "platform/file.h"
#include "platform/modules.h"
#include "runtime/byte_operations.h"

namespace btdx {
namespace {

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
  // The upper bound keeps the later casts to int32_t exact, since a byte buffer counts in that
  // type.
  if (size <= 0 || size > INT32_MAX) return {};
  ByteBuffer bytes = BlankBytes(static_cast<int32_t>(size));
  int64_t done = 0;
  // One call may deliver less than was asked for, so reading goes on until the size is reached or
  // a call yields nothing; the buffer is then cut to what arrived.
  while (done < size) {
    const int64_t got = platform::ReadFileInto(file, bytes.Data() + done,
                                               static_cast<uint32_t>(size - done));
    if (got <= 0) break;
    done += got;
  }
  bytes.Truncate(static_cast<int32_t>(done));
  return bytes;
}

}  // namespace

// Windows takes -1 as the calling process; it is not a real handle and needs no closing.
ProcessHandle CurrentProcessPseudoHandle() {
  return reinterpret_cast<ProcessHandle>(static_cast<intptr_t>(-1));
}

// Assigning a fresh object releases the buffers and returns every member to its default, which
// goes further than Reset.
void ModuleInspector::Destroy() { *this = ModuleInspector(); }

std::unique_ptr<ModuleInspector> ModuleInspector::Clone() const {
  return std::make_unique<ModuleInspector>(*this);
}

// Leaves fromMemory_ and use64BitAccess_ alone, so whoever opens an image sets the source
// afterwards, as OpenFileImage does.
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
  // Set before the analysis, so that ReadBytes is served from headerBytes_ from here on. The file
  // can already be closed because its content is held there.
  fromMemory_ = 0;
  return AnalyzeDosHeader();
}

int32_t ModuleInspector::ReadBytes(int64_t offset, int32_t count, ByteBuffer& out) {
  if (fromMemory_ != 0) {
    const uint64_t address = moduleBase_ + static_cast<uint64_t>(offset);
    out = use64BitAccess_ == 1 ? ReadMemory64(process_, address, count)
                               : ReadMemory32(process_, static_cast<uint32_t>(address), count);
  } else if (count <= 0 || offset < 0 || offset >= headerBytes_.Length()) {
    out = ByteBuffer();
  } else {
    // BytesMid counts from 1: offset 60 with count 4 becomes start 61 and yields bytes 60 to 63.
    // The check above keeps offset + 1 within int32_t.
    out = BytesMid(headerBytes_, static_cast<int32_t>(offset + 1), count);
  }
  return out.Length();
}

SectionRecord ModuleInspector::GetSection(int32_t position) const {
  if (position < 1 || position > GetSectionCount()) return {};
  return sections_[static_cast<size_t>(position - 1)];
}

int64_t ModuleInspector::GetDirectoryRva(int32_t number) const {
  // Numbers count from 1, so the import directory is number 2 here but index 1 in ReadImports.
  if (number < 1 || number > kDataDirectoryCount) return 0;
  return dataDirectories_[static_cast<size_t>(number - 1)].virtualAddress;
}

int64_t ModuleInspector::GetDirectoryFileOffset(int32_t number) const {
  if (number < 1 || number > kDataDirectoryCount) return 0;
  return RvaToFileOffset(dataDirectories_[static_cast<size_t>(number - 1)].virtualAddress);
}

// The first section whose virtual range holds the RVA decides; an RVA outside all of them, such as
// one in the headers, gives 0.
int64_t ModuleInspector::RvaToFileOffset(int64_t rva) const {
  for (const SectionRecord& section : sections_) {
    const int64_t start = section.virtualAddress;
    if (start <= rva && rva < start + static_cast<int64_t>(section.virtualSize)) {
      // For a section at RVA 0x1000 with raw data at 0x400, RVA 0x1234 gives 0x634. The sum wraps
      // to 32 bits and is read as signed, so 0x80000000 and above come back negative, which
      // ReadBytes turns into an empty result in file mode.
      const auto offset = static_cast<uint32_t>(rva - start + section.pointerToRawData);
      return static_cast<int32_t>(offset);
    }
  }
  return 0;
}

int64_t ModuleInspector::FileOffsetToRva(int64_t offset) const {
  for (const SectionRecord& section : sections_) {
    const int64_t start = section.pointerToRawData;
    // Bounded by the raw size, not the virtual size, because only bytes stored in the file have a
    // file offset.
    if (start <= offset && offset < start + static_cast<int64_t>(section.sizeOfRawData)) {
      return offset - start + section.virtualAddress;
    }
  }
  return 0;
}

int64_t ModuleInspector::ImageOffset(int64_t rva) const {
  // A loaded image is laid out by RVA, so no section lookup is needed there.
  return fromMemory_ != 0 ? rva : RvaToFileOffset(rva);
}

int32_t ModuleInspector::ReadImports(std::optional<ProcessHandle> process,
                                     std::vector<ImportDescriptor>& list) {
  // An omitted process keeps the one set earlier.
  if (process) process_ = *process;
  list.clear();
  const DataDirectory imports = dataDirectories_[1];
  if (imports.virtualAddress == 0 || imports.size == 0) return 0;
  int64_t offset = ImageOffset(imports.virtualAddress);
  ByteBuffer entry;
  // The order of the tests matters: ReadBytes fills the entry that IsAllZero inspects, and a short
  // read ends the walk before its content is judged.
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

ByteBuffer ReadMemory64(std::optional<ProcessHandle> process, uint64_t address, int64_t count) {
  // The buffer holds the low 32 bits of the count, and the read asks for no
  // more than the buffer holds.
  const auto size = static_cast<int32_t>(static_cast<uint32_t>(count));
  // A count of 0x100000010 reads 16 bytes, while one whose low half is 0 or has its top bit set
  // reads none.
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
  // Looked up first so that the late-bound call is made only where the function exists. A result
  // of 0 therefore means either a WOW64 process or no such function.
  if (platform::FindModuleFunction(kernel32, "IsWow64Process") == nullptr) return 0;
  int32_t isWow64 = 0;
  late_bound::IsWow64Process(process, &isWow64);
  return (isWow64 & 1) == 0 ? 1 : 0;
}

// An empty buffer counts as all zero, so a caller that must tell the two apart checks the length
// first.
bool IsAllZero(const ByteBuffer& bytes) {
  return std::all_of(bytes.Bytes().begin(), bytes.Bytes().end(),
                     [](uint8_t byte) { return byte == 0; });
}

}  // namespace btdx
