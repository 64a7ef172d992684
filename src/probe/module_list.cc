#include "probe/module_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/wide_file.h"
#include "frame/late_bound.h"
#include "platform/loader/modules.h"
#include "runtime/byte_operations.h"

namespace btdx {
namespace {

using late_bound::ReadRow;

constexpr uint32_t kAllAccess = 0x1F0FFF;
constexpr int32_t kBasicInformationClass = 0;
constexpr uint32_t kProcessInformation64Size = 48;
// The status before this field takes 4 bytes and is padded to 8, because the address after it is a
// 64-bit value.
constexpr size_t kPebBaseAddressAt = 8;
constexpr uint64_t kPebHeadSize = 40;
// Covers 8 bytes of length and flag, the 8-byte handle, three 16-byte link pairs and the 8-byte
// entryInProgress.
constexpr uint64_t kLoaderDataReadSize = 72;
constexpr uint64_t kMemoryOrderLinksAt = 16;
constexpr uint64_t kInitializationOrderLinksAt = 32;

// The object attributes of an open: only the length is set.
struct ObjectAttributes {
  uint32_t length;
  void* rootDirectory;
  void* objectName;
  uint32_t attributes;
  void* securityDescriptor;
  void* securityQualityOfService;
};

ListLinks64 LinksAt(const uint8_t* bytes) { return {Little64(bytes), Little64(bytes + 8)}; }

UnicodeString64 CountedStringAt(const uint8_t* bytes) {
  return {Little16(bytes), Little16(bytes + 2), Little32(bytes + 4), Little64(bytes + 8)};
}

// Needs at least 144 readable bytes, as the last of the ten words ends at 104 + 40. The two name
// buffers stay empty here; ListModules64 fills them later.
ModuleRecord RecordOfEntry(const uint8_t* entry) {
  ModuleRecord record;
  record.inLoadOrderLinks = LinksAt(entry);
  record.inMemoryOrderLinks = LinksAt(entry + 16);
  record.inInitializationOrderLinks = LinksAt(entry + 32);
  record.dllBase = Little64(entry + 48);
  record.entryPoint = Little64(entry + 56);
  record.sizeOfImage = Little32(entry + 64);
  record.alignment = Little32(entry + 68);
  record.fullDllName = CountedStringAt(entry + 72);
  record.baseDllName = CountedStringAt(entry + 88);
  for (size_t i = 0; i < record.words.size(); ++i) record.words[i] = Little32(entry + 104 + 4 * i);
  return record;
}

// The entry that a list link leads to: links point at the links inside an
// entry, which lie 0, 16 or 32 bytes into it.
uint64_t EntryOfLink(const ListLinks64& load, const ListLinks64& memory,
                     const ListLinks64& initialization, int32_t listOrder) {
  // A memory-order link of 0x5010 belongs to the entry at 0x5000. A value outside the enum falls
  // back to load order, whose links open the entry and need no adjustment.
  switch (listOrder) {
    case kMemoryOrder: return memory.flink - kMemoryOrderLinksAt;
    case kInitializationOrder: return initialization.flink - kInitializationOrderLinksAt;
    default: return load.flink;
  }
}

}  // namespace

ProcessHandle OpenProcessById(std::optional<uint32_t> processId, std::optional<uint32_t> threadId,
                              std::optional<uint32_t> access) {
  ObjectAttributes attributes{};
  attributes.length = sizeof attributes;
  platform::ClientId client{processId.value_or(platform::CurrentProcessId()),
                            threadId.value_or(0)};
  void* handle = nullptr;
  const int32_t status =
      late_bound::NtOpenProcess(&handle, access.value_or(kAllAccess), &attributes, &client);
  return status == 0 ? handle : nullptr;
}

void CloseNativeHandle(ProcessHandle handle) { late_bound::NtClose(handle); }

Peb64Head ReadPeb64Head(ProcessHandle process) {
  Peb64Head head;
  uint8_t information[kProcessInformation64Size] = {};
  uint32_t returned = 0;
  if (late_bound::NtWow64QueryInformationProcess64(process, kBasicInformationClass, information,
                                                   kProcessInformation64Size, &returned) != 0) {
    return head;
  }
  // Starts zeroed, so that whatever the read leaves unfilled decodes as 0; an ldr of 0 then makes
  // ReadLoaderData64 report that there is no loader data.
  uint8_t bytes[kPebHeadSize] = {};
  uint64_t bytesRead = 0;
  late_bound::NtWow64ReadVirtualMemory64(ReadRow::kProcessBlock, process,
                                         Little64(information + kPebBaseAddressAt), bytes,
                                         kPebHeadSize, &bytesRead);
  for (size_t i = 0; i < head.leading.size(); ++i) head.leading[i] = Little64(bytes + 8 * i);
  head.ldr = Little64(bytes + 24);
  head.processParameters = Little64(bytes + 32);
  return head;
}

uint64_t ReadLoaderData64(ProcessHandle process, LoaderData64& loader) {
  const uint64_t address = ReadPeb64Head(process).ldr;
  if (address == 0) return 0;
  uint8_t bytes[kLoaderDataReadSize] = {};
  uint64_t bytesRead = 0;
  late_bound::NtWow64ReadVirtualMemory64(ReadRow::kLoaderData, process, address, bytes,
                                         kLoaderDataReadSize, &bytesRead);
  LoaderData64 read;
  read.length = Little32(bytes);
  read.initialized = Little32(bytes + 4);
  read.ssHandle = Little64(bytes + 8);
  read.inLoadOrderModuleList = LinksAt(bytes + 16);
  read.inMemoryOrderModuleList = LinksAt(bytes + 32);
  read.inInitializationOrderModuleList = LinksAt(bytes + 48);
  read.entryInProgress = Little64(bytes + 64);
  loader = read;
  return address;
}

int32_t ListModules64(ProcessHandle process, std::vector<ModuleRecord>& list, int32_t listOrder) {
  list.clear();
  LoaderData64 loader;
  if (ReadLoaderData64(process, loader) == 0) return 0;
  // Kept for the whole walk, since meeting this address again is how a completed ring is
  // recognised.
  const uint64_t first =
      EntryOfLink(loader.inLoadOrderModuleList, loader.inMemoryOrderModuleList,
                  loader.inInitializationOrderModuleList, listOrder);
  uint64_t address = first;
  while (list.size() < kMostModuleEntries) {
    uint8_t entry[kLoaderEntrySize] = {};
    uint64_t bytesRead = 0;
    late_bound::NtWow64ReadVirtualMemory64(ReadRow::kLoaderEntry, process, address, entry,
                                           kLoaderEntrySize, &bytesRead);
    // A partly filled entry would decode with zeros for its missing fields, including its links,
    // so the walk ends before any of it is used.
    if (bytesRead < kLoaderEntrySize) break;
    // In all three orders the head resolves to loader data + 16 (that is 32 - 16 or 48 - 32), so
    // its base is taken from 16 + 48 = 64, the offset of entryInProgress.
    ModuleRecord record = RecordOfEntry(entry);
    // The list head, taken as an entry, has its base where the loader data
    // keeps EntryInProgress: 0 while no module is being loaded.
    if (record.dllBase == 0) break;
    // Read after the base check, because the bytes behind the list head are not counted strings
    // and would give meaningless addresses.
    record.fullName = ReadRemoteUnicodeString(process, record.fullDllName);
    record.baseName = ReadRemoteUnicodeString(process, record.baseDllName);
    address = EntryOfLink(record.inLoadOrderLinks, record.inMemoryOrderLinks,
                          record.inInitializationOrderLinks, listOrder);
    list.push_back(std::move(record));
    if (address == first) break;
  }
  return static_cast<int32_t>(list.size());
}

ByteBuffer ReadRemoteUnicodeString(std::optional<ProcessHandle> process,
                                   const UnicodeString64& string) {
  // Taken as signed: 0x8000 and above turn negative and give an empty buffer, as 0 does.
  const auto maximumLength = static_cast<int16_t>(string.maximumLength);
  if (maximumLength <= 0) return {};
  ByteBuffer characters = BlankBytes(maximumLength);
  // A Length beyond MaximumLength (or a negative one, which widens to a huge
  // count) reads no further than the buffer reaches.
  const auto length = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(string.length)));
  // With a length of 18 and a maximum of 20, 18 bytes are read and the last two stay zero, ending
  // the text. A length of 0xFFFE becomes -2, widens to a huge count and is cut to 20.
  const uint64_t count = std::min<uint64_t>(length, static_cast<uint64_t>(maximumLength));
  const ProcessHandle handle = process.value_or(CurrentProcessPseudoHandle());
  if (Wow64ApiPresent == 1) {
    uint64_t bytesRead = 0;
    late_bound::NtWow64ReadVirtualMemory64(ReadRow::kMemory, handle, string.buffer,
                                           characters.Data(), count, &bytesRead);
  } else {
    size_t bytesRead = 0;
    // This read call takes a native pointer, so just the low 32 bits of the buffer address are
    // used.
    void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(string.buffer)));
    late_bound::NtReadVirtualMemory(handle, address, characters.Data(), static_cast<size_t>(count),
                                    &bytesRead);
  }
  return characters;
}

ByteBuffer LowercaseWide(const ByteBuffer& units) {
  ByteBuffer copy = units;
  // Counts units, not bytes: "NTDLL.DLL" with its NUL fills 20 bytes, gives 9 here, and 18 bytes
  // go through the conversion. The size and the tail of the buffer stay as they were, which
  // matters to callers that compare whole buffers.
  const auto count = static_cast<size_t>(WideLength(copy));
  if (count == 0) return copy;
  std::u16string wide(count, u'\0');
  std::memcpy(wide.data(), copy.Data(), 2 * count);
  platform::LowercaseWideUnits(wide.data(), static_cast<uint32_t>(count));
  std::memcpy(copy.Data(), wide.data(), 2 * count);
  return copy;
}

}  // namespace btdx
