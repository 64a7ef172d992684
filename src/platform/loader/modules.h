// Modules of the process and the few system services that the late-bound
// resolver and the module probe need: finding, loading and unloading a
// library, looking a function up in it, the process id, lowercasing UTF-16
// and the start-up font.
//
// Only standard types cross this seam. Handles are opaque pointers; a
// function found in a module is handed out as a `SystemFunction` and must be
// cast back to its own type (declared with `BTDX_SYSTEM_CALL`) before it is
// called.
#pragma once

#include <cstdint>

// The calling convention of the system's own functions.
#if defined(_WIN32) && !defined(_WIN64)
#define BTDX_SYSTEM_CALL __stdcall
#else
#define BTDX_SYSTEM_CALL
#endif

namespace btdx::platform {

using ModuleHandle = void*;
using SystemFunction = void (*)();

// The module of that name that is already in the process, or null. Names
// are matched as the system's loader matches them (the system modules
// without regard to case, with ".dll" optional). Finding a module does not
// keep it loaded.
ModuleHandle FindLoadedModule(const char* name);

// Loads the library of that name, or returns null when it cannot be loaded.
// Every successful load must be balanced by one UnloadModule.
ModuleHandle LoadModuleByName(const char* name);

// Balances one LoadModuleByName. False when the handle is not a module.
bool UnloadModule(ModuleHandle module);

// The exported function of that name, or null. The name is matched exactly.
SystemFunction FindModuleFunction(ModuleHandle module, const char* name);

// The exported function with that ordinal, or null; an ordinal above 65535
// finds nothing.
SystemFunction FindModuleOrdinal(ModuleHandle module, uint32_t ordinal);

uint32_t CurrentProcessId();

// Lowercases `count` UTF-16 units in place, unit by unit, as the system's
// own lowercasing of wide texts does. Returns the number of units processed.
uint32_t LowercaseWideUnits(char16_t* units, uint32_t count);

// Creates a logical font with the arguments in the system's order; returns
// its handle, or null on failure. `faceName` is a NUL-terminated UTF-16 text
// or null. The font is never selected into a device.
void* CreateLogicalFont(int32_t height, int32_t width, int32_t escapement,
                        int32_t orientation, int32_t weight, uint32_t italic,
                        uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                        uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                        uint32_t pitchAndFamily, const char16_t* faceName);

// The system module functions that the probe calls by name take these
// values. The layouts below are the system's own and the same on every
// platform that offers the functions.
//
//   "ntdll" NtOpenProcess(void** handle, uint32_t access, void* attributes,
//                         ClientId* client) -> int32_t status
//   "ntdll" NtClose(void* handle) -> status
//   "ntdll" NtReadVirtualMemory(void* process, void* address, void* buffer,
//                               size_t count, size_t* bytesRead) -> status
//   "ntdll" NtQueryVirtualMemory(void* process, void* address,
//                                int32_t informationClass, void* information,
//                                size_t length, size_t* returnLength) -> status
//           class 0 fills a region record (MEMORY_BASIC_INFORMATION) of the
//           program's own pointer size: 28 bytes with 32-bit pointers.
//   "ntdll" NtWow64QueryInformationProcess64(void* process,
//           int32_t informationClass, void* information, uint32_t length,
//           uint32_t* returnLength) -> status
//           class 0 fills the 48-byte 64-bit basic information record.
//   "ntdll" NtWow64ReadVirtualMemory64(void* process, uint64_t address,
//           void* buffer, uint64_t count, uint64_t* bytesRead) -> status
//   "ntdll" NtWow64QueryVirtualMemory64(void* process, uint64_t address,
//           int32_t informationClass, void* information, uint64_t length,
//           uint64_t* returnLength) -> status
//           class 0 fills the 48-byte 64-bit region record.
//   "kernel32" IsWow64Process(void* process, int32_t* isWow64) -> int32_t
//   "gdi32" CreateSolidBrush(uint32_t colour) -> void* brush
//
// A status of 0 is success. A process handle is either one that
// NtOpenProcess gave or the pseudo handle -1, the process itself.
struct ClientId {
  uintptr_t uniqueProcess;
  uintptr_t uniqueThread;
};

}  // namespace btdx::platform
