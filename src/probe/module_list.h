// The 64-bit module list of a process, walked through the WOW64 64-bit
// interfaces: the process block, the loader data and the ring of loader
// entries with their counted strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "probe/module_inspector.h"
#include "runtime/values.h"

namespace btdx {

struct ListLinks64 {
  uint64_t flink = 0;
  uint64_t blink = 0;
};

// A 64-bit counted UTF-16 string: lengths in bytes, the text elsewhere.
struct UnicodeString64 {
  uint16_t length = 0;
  uint16_t maximumLength = 0;
  uint32_t alignment = 0;
  uint64_t buffer = 0;
};

// The first 40 bytes of the 64-bit process block.
struct Peb64Head {
  std::array<uint64_t, 3> leading{};
  uint64_t ldr = 0;
  uint64_t processParameters = 0;
};

// The 64-bit loader data; 72 bytes are read, the last 16 stay zero.
struct LoaderData64 {
  uint32_t length = 0;
  uint32_t initialized = 0;
  uint64_t ssHandle = 0;
  ListLinks64 inLoadOrderModuleList;
  ListLinks64 inMemoryOrderModuleList;
  ListLinks64 inInitializationOrderModuleList;
  uint64_t entryInProgress = 0;
  std::array<uint8_t, 16> spare{};
};

// One loader entry (its first 144 bytes) with the characters of its two
// names.
struct ModuleRecord {
  ListLinks64 inLoadOrderLinks;
  ListLinks64 inMemoryOrderLinks;
  ListLinks64 inInitializationOrderLinks;
  uint64_t dllBase = 0;
  uint64_t entryPoint = 0;
  uint32_t sizeOfImage = 0;
  uint32_t alignment = 0;
  UnicodeString64 fullDllName;
  UnicodeString64 baseDllName;
  std::array<uint32_t, 10> words{};
  ByteBuffer fullName;
  ByteBuffer baseName;
};

inline constexpr int32_t kLoaderEntrySize = 144;
// The walk stops after this many entries: far more modules than a process
// holds, so only a broken ring reaches it.
inline constexpr size_t kMostModuleEntries = 16384;

// Which links the walk follows.
enum ListOrder : int32_t { kLoadOrder = 0, kMemoryOrder = 1, kInitializationOrder = 2 };

// Opens a process by id (default: this one) with the access mask (default:
// all access); null on failure.
ProcessHandle OpenProcessById(std::optional<uint32_t> processId = std::nullopt,
                              std::optional<uint32_t> threadId = std::nullopt,
                              std::optional<uint32_t> access = std::nullopt);
void CloseNativeHandle(ProcessHandle handle);

// All zero when the process has no 64-bit process block to report.
Peb64Head ReadPeb64Head(ProcessHandle process);
// The loader data's address, 0 when there is none; `loader` is then kept.
uint64_t ReadLoaderData64(ProcessHandle process, LoaderData64& loader);
// Replaces `list` with the entries of the ring, in `listOrder`; returns
// their number. The walk ends at the list head (whose base reads 0), at an
// entry that cannot be read whole, when it comes round to the first entry
// again, or after kMostModuleEntries entries.
int32_t ListModules64(ProcessHandle process, std::vector<ModuleRecord>& list,
                      int32_t listOrder = kLoadOrder);
// A buffer of MaximumLength bytes holding the string's characters, at most
// MaximumLength bytes of them read, the rest zero.
ByteBuffer ReadRemoteUnicodeString(std::optional<ProcessHandle> process,
                                   const UnicodeString64& string);
// A copy with its units before the first NUL unit lowercased.
ByteBuffer LowercaseWide(const ByteBuffer& units);

}  // namespace btdx
