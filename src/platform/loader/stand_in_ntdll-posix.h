// The stand-in "ntdll" and what it shares with the stand-in registry. It
// serves the program's own process only, reading its memory safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/loader/modules.h"

namespace btdx::platform::stand_in {

// Shared with the registry, which owns the settings.
bool IsOwnProcessHandle(void* handle);
void* OpenOwnProcessHandle();
bool CloseOwnProcessHandle(void* handle);
std::optional<uint64_t> ConfiguredProcessBlockAddress();

int32_t BTDX_SYSTEM_CALL NtOpenProcess(void** handle, uint32_t access, void* attributes,
                                       ClientId* client);
int32_t BTDX_SYSTEM_CALL NtClose(void* handle);
int32_t BTDX_SYSTEM_CALL NtReadVirtualMemory(void* process, void* address, void* buffer,
                                             size_t count, size_t* bytesRead);
int32_t BTDX_SYSTEM_CALL NtQueryVirtualMemory(void* process, void* address,
                                              int32_t informationClass, void* information,
                                              size_t length, size_t* returnLength);
int32_t BTDX_SYSTEM_CALL NtWow64QueryInformationProcess64(void* process,
                                                          int32_t informationClass,
                                                          void* information, uint32_t length,
                                                          uint32_t* returnLength);
int32_t BTDX_SYSTEM_CALL NtWow64ReadVirtualMemory64(void* process, uint64_t address,
                                                    void* buffer, uint64_t count,
                                                    uint64_t* bytesRead);
int32_t BTDX_SYSTEM_CALL NtWow64QueryVirtualMemory64(void* process, uint64_t address,
                                                     int32_t informationClass,
                                                     void* information, uint64_t length,
                                                     uint64_t* returnLength);

}  // namespace btdx::platform::stand_in
