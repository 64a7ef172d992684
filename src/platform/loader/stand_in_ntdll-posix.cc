// The stand-in "ntdll": the program's own process opened, closed, read and
// its memory regions described, with the statuses and record layouts of the
// system's functions. Memory is read with process_vm_readv, which stops at
// the first page that cannot be read instead of faulting, so a read that
// runs into such a page is partial and one that starts there obtains
// nothing.
#include "platform/loader/stand_in_ntdll-posix.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace btdx::platform::stand_in {
namespace {

constexpr int32_t kSuccess = 0;
constexpr int32_t kPartialCopy = static_cast<int32_t>(0x8000000Du);
constexpr int32_t kInvalidInfoClass = static_cast<int32_t>(0xC0000003u);
constexpr int32_t kInfoLengthMismatch = static_cast<int32_t>(0xC0000004u);
constexpr int32_t kAccessViolation = static_cast<int32_t>(0xC0000005u);
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0xC0000008u);
constexpr int32_t kInvalidClientId = static_cast<int32_t>(0xC000000Bu);
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0xC000000Du);
constexpr int32_t kNotSupported = static_cast<int32_t>(0xC00000BBu);

constexpr int32_t kBasicInformationClass = 0;
constexpr uint32_t kProcessInformation64Size = 48;
constexpr size_t kRegion32Size = 28;
constexpr uint64_t kRegion64Size = 48;

// The end of the address space that user programs can map: 47 bits on the
// 64-bit systems this build runs on, and all of it for 32-bit pointers. The
// 32-bit region record describes no address at or above 4 GiB, as in a
// 32-bit process.
constexpr uint64_t kUserSpaceEnd =
    sizeof(void*) == 8 ? uint64_t{1} << 47 : uint64_t{1} << 32;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemFree = 0x10000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemMapped = 0x40000;
constexpr uint32_t kPageNoAccess = 0x01;

void Put32(void* record, size_t offset, uint64_t value) {
  const auto v = static_cast<uint32_t>(value);
  std::memcpy(static_cast<char*>(record) + offset, &v, 4);
}
void Put64(void* record, size_t offset, uint64_t value) {
  std::memcpy(static_cast<char*>(record) + offset, &value, 8);
}

// Copies what can be read of `count` bytes at `address`; returns how many.
uint64_t CopyOwnMemory(uint64_t address, void* buffer, uint64_t count) {
  if (count == 0 || buffer == nullptr) return 0;
  if (address > std::numeric_limits<uintptr_t>::max()) return 0;
  // Bounded pieces keep each count far below what one call may take.
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  uint64_t done = 0;
  while (done < count) {
    const auto piece = static_cast<size_t>(std::min(count - done, kPiece));
    iovec local{static_cast<char*>(buffer) + done, piece};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address + done)), piece};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
    if (static_cast<size_t>(got) < piece) break;
  }
  return done;
}

int32_t ReadStatus(uint64_t asked, uint64_t obtained) {
  if (obtained == asked) return kSuccess;
  return obtained == 0 ? kAccessViolation : kPartialCopy;
}

// One memory region as the system describes it.
struct Region {
  uint64_t base = 0;            // the queried address rounded down to its page
  uint64_t allocationBase = 0;  // 0 for free memory
  uint64_t size = 0;
  uint32_t protect = kPageNoAccess;
  uint32_t state = kMemFree;
  uint32_t type = 0;
};

uint32_t ProtectionOf(const char* permissions) {
  const bool read = permissions[0] == 'r';
  const bool write = permissions[1] == 'w';
  const bool execute = permissions[2] == 'x';
  if (execute) return write ? 0x40 : read ? 0x20 : 0x10;
  if (write) return 0x04;
  return read ? 0x02 : kPageNoAccess;
}

// The mapping of /proc/self/maps that holds `address`, or the free stretch
// between mappings around it. Nothing for an address beyond `end`.
std::optional<Region> DescribeRegion(uint64_t address, uint64_t end) {
  if (address >= end) return std::nullopt;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  Region region;
  region.base = address & ~(page - 1);
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return std::nullopt;
  uint64_t nextStart = end;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, stop = 0, inode = 0;
    char permissions[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s %*s %*s %llu", &start, &stop, permissions, &inode) <
        4) {
      continue;
    }
    if (address >= start && address < stop) {
      region.allocationBase = start;
      region.size = std::min<uint64_t>(stop, end) - region.base;
      region.protect = ProtectionOf(permissions);
      region.state = kMemCommit;
      region.type = inode != 0 ? kMemMapped : kMemPrivate;
      std::fclose(maps);
      return region;
    }
    if (start > address) nextStart = std::min<uint64_t>(nextStart, start);
  }
  std::fclose(maps);
  region.size = nextStart - region.base;
  return region;
}

}  // namespace

int32_t NtOpenProcess(void** handle, uint32_t /*access*/, void* /*attributes*/,
                      ClientId* client) {
  if (handle == nullptr || client == nullptr) return kAccessViolation;
  if (client->uniqueProcess != static_cast<uintptr_t>(::getpid())) return kInvalidClientId;
  *handle = OpenOwnProcessHandle();
  return kSuccess;
}

int32_t NtClose(void* handle) { return CloseOwnProcessHandle(handle) ? kSuccess : kInvalidHandle; }

int32_t NtReadVirtualMemory(void* process, void* address, void* buffer, size_t count,
                            size_t* bytesRead) {
  uint64_t obtained = 0;
  if (IsOwnProcessHandle(process)) {
    obtained = CopyOwnMemory(reinterpret_cast<uintptr_t>(address), buffer, count);
  }
  if (bytesRead != nullptr) *bytesRead = static_cast<size_t>(obtained);
  return IsOwnProcessHandle(process) ? ReadStatus(count, obtained) : kInvalidHandle;
}

int32_t NtWow64ReadVirtualMemory64(void* process, uint64_t address, void* buffer,
                                   uint64_t count, uint64_t* bytesRead) {
  uint64_t obtained = 0;
  if (IsOwnProcessHandle(process)) obtained = CopyOwnMemory(address, buffer, count);
  if (bytesRead != nullptr) *bytesRead = obtained;
  return IsOwnProcessHandle(process) ? ReadStatus(count, obtained) : kInvalidHandle;
}

namespace {

// The region record of 64-bit pointers (MEMORY_BASIC_INFORMATION64).
void PutRegion64(void* information, const Region& region) {
  Put64(information, 0, region.base);
  Put64(information, 8, region.allocationBase);
  Put32(information, 16, region.protect);
  Put64(information, 24, region.size);
  Put32(information, 32, region.state);
  Put32(information, 36, region.protect);
  Put32(information, 40, region.type);
}

}  // namespace

int32_t NtQueryVirtualMemory(void* process, void* address, int32_t informationClass,
                             void* information, size_t length, size_t* returnLength) {
  if (!IsOwnProcessHandle(process)) return kInvalidHandle;
  if (informationClass != kBasicInformationClass) return kInvalidInfoClass;
  // The record of 32-bit pointers; 64-bit pointers have their own below.
  static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
  const size_t size = sizeof(void*) == 4 ? kRegion32Size : static_cast<size_t>(kRegion64Size);
  if (length < size) return kInfoLengthMismatch;
  if (information == nullptr) return kAccessViolation;
  const uint64_t end = sizeof(void*) == 4 ? kFourGiB : kUserSpaceEnd;
  const auto region = DescribeRegion(reinterpret_cast<uintptr_t>(address), end);
  if (!region) return kInvalidParameter;
  std::memset(information, 0, size);
  if (sizeof(void*) == 4) {
    Put32(information, 0, region->base);
    Put32(information, 4, region->allocationBase);
    Put32(information, 8, region->protect);
    Put32(information, 12, region->size);
    Put32(information, 16, region->state);
    Put32(information, 20, region->protect);
    Put32(information, 24, region->type);
  } else {
    PutRegion64(information, *region);
  }
  if (returnLength != nullptr) *returnLength = size;
  return kSuccess;
}

int32_t NtWow64QueryVirtualMemory64(void* process, uint64_t address, int32_t informationClass,
                                    void* information, uint64_t length,
                                    uint64_t* returnLength) {
  if (!IsOwnProcessHandle(process)) return kInvalidHandle;
  if (informationClass != kBasicInformationClass) return kInvalidInfoClass;
  if (length < kRegion64Size) return kInfoLengthMismatch;
  if (information == nullptr) return kAccessViolation;
  const auto region = DescribeRegion(address, kUserSpaceEnd);
  if (!region) return kInvalidParameter;
  std::memset(information, 0, kRegion64Size);
  PutRegion64(information, *region);
  if (returnLength != nullptr) *returnLength = kRegion64Size;
  return kSuccess;
}

int32_t NtWow64QueryInformationProcess64(void* process, int32_t informationClass,
                                         void* information, uint32_t length,
                                         uint32_t* returnLength) {
  if (!IsOwnProcessHandle(process)) return kInvalidHandle;
  if (informationClass != kBasicInformationClass) return kInvalidInfoClass;
  if (length < kProcessInformation64Size) return kInfoLengthMismatch;
  // This process has no 64-bit process block unless a test laid one out.
  const auto block = ConfiguredProcessBlockAddress();
  if (!block) return kNotSupported;
  if (information == nullptr) return kAccessViolation;
  std::memset(information, 0, kProcessInformation64Size);
  Put64(information, 8, *block);
  Put64(information, 32, static_cast<uint64_t>(::getpid()));
  if (returnLength != nullptr) *returnLength = kProcessInformation64Size;
  return kSuccess;
}

}  // namespace btdx::platform::stand_in
