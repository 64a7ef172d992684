// System functions that are looked up by library and function name on their
// first call and called directly from then on. Each of the twelve rows has
// its own slot, also where two rows name the same function: every row is
// looked up on its own first call. A failed lookup shows a "DLL ERROR" box
// and ends the process at that first call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/loader/modules.h"
#include "runtime/values.h"

namespace btdx {

// Looks `function` up in `library`, loading the library when it is not in
// the process yet, stores the address in `slot` and returns it. "#123" is
// looked up as ordinal 123; a name whose first "@" is followed by a second
// one is looked up as the part before the first. Does not return when the
// library cannot be loaded or lacks the function.
platform::SystemFunction ResolveLateBound(const Text& library, const Text& function,
                                          platform::SystemFunction& slot);

// Frees every library that the resolver loaded, in load order. Installed as
// the exit path's library unloader when the first library is loaded.
void UnloadLateBoundLibraries();

namespace late_bound {

// The four rows that call NtWow64ReadVirtualMemory64, by what they read.
enum class ReadRow { kLoaderEntry, kLoaderData, kProcessBlock, kMemory };

// One function for each row, or for the four reading rows together; the
// arguments and results are the system's.
void* CreateSolidBrush(uint32_t colour);
int32_t NtOpenProcess(void** handle, uint32_t access, void* attributes,
                      platform::ClientId* client);
int32_t NtWow64ReadVirtualMemory64(ReadRow row, void* process, uint64_t address,
                                   void* buffer, uint64_t count,
                                   uint64_t* bytesRead);
int32_t NtWow64QueryInformationProcess64(void* process, int32_t informationClass,
                                         void* information, uint32_t length,
                                         uint32_t* returnLength);
int32_t NtReadVirtualMemory(void* process, void* address, void* buffer, size_t count,
                            size_t* bytesRead);
int32_t NtClose(void* handle);
int32_t IsWow64Process(void* process, int32_t* isWow64);
int32_t NtWow64QueryVirtualMemory64(void* process, uint64_t address,
                                    int32_t informationClass, void* information,
                                    uint64_t length, uint64_t* returnLength);
int32_t NtQueryVirtualMemory(void* process, void* address, int32_t informationClass,
                             void* information, size_t length,
                             size_t* returnLength);

inline constexpr int kRowCount = 12;

// A row as it stands: its names and, once resolved, the function's address.
struct RowState {
  const char* library;
  const char* function;
  platform::SystemFunction address;  // null until the row's first call
};
RowState Row(int slot);  // slot 1 to kRowCount, in declaration order

// Every row unresolved again, as at process start. For tests only: the
// program resolves each row at most once.
void ForgetResolvedRows();

}  // namespace late_bound
}  // namespace btdx
