#include "frame/late_bound.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "frame/exit_path.h"
#include "platform/process.h"

namespace btdx {
namespace {

using platform::ModuleHandle;
using platform::SystemFunction;

constexpr const char* kCaption = "DLL ERROR";
constexpr size_t kBoxTextCapacity = 1024;
constexpr size_t kNameCapacity = 1024;
// 同目录下无法找到DLL文件:"%s".请与作者联系.
constexpr const char* kLibraryMissingFormat =
    "\xcd\xac\xc4\xbf\xc2\xbc\xcf\xc2\xce\xde\xb7\xa8\xd5\xd2\xb5\xbd" "DLL" "\xce\xc4\xbc\xfe"
    ":\"%s\".\xc7\xeb\xd3\xeb\xd7\xf7\xd5\xdf\xc1\xaa\xcf\xb5.";
// 无法定位DLL文件:"%s"当中的"%s"函数.
constexpr const char* kFunctionMissingFormat =
    "\xce\xde\xb7\xa8\xb6\xa8\xce\xbb" "DLL" "\xce\xc4\xbc\xfe:\"%s\"\xb5\xb1\xd6\xd0\xb5\xc4"
    "\"%s\"\xba\xaf\xca\xfd.";

// The libraries that the resolver had to load, in load order.
constexpr int kLoadedLibraryCapacity = 100;
struct LoadedLibraries {
  std::array<ModuleHandle, kLoadedLibraryCapacity> handles{};
  int count = 0;
};

LoadedLibraries& Loaded() {
  static LoadedLibraries libraries;
  return libraries;
}

[[noreturn]] void FailLateBound(const std::string& text) {
  platform::ShowErrorBox(text, kCaption);
  ExitProgram(0);
}

void RecordLoadedLibrary(ModuleHandle library) {
  LoadedLibraries& loaded = Loaded();
  // A library beyond the table's room is used all the same; nothing frees
  // it, so it stays loaded until the process ends.
  if (loaded.count >= kLoadedLibraryCapacity) return;
  loaded.handles[static_cast<size_t>(loaded.count++)] = library;
  if (loaded.count == 1) SetLibraryUnloader(UnloadLateBoundLibraries);
}

// "#123" names ordinal 123; the digits are read as by atoi.
SystemFunction LookUpOrdinal(ModuleHandle module, const Text& function) {
  errno = 0;
  const long ordinal = std::strtol(function.CString() + 1, nullptr, 10);
  // An ordinal is a 16-bit number; any other value names no function.
  if (errno != 0 || ordinal < 0 || ordinal > 0xFFFF) return nullptr;
  return platform::FindModuleOrdinal(module, static_cast<uint32_t>(ordinal));
}

SystemFunction LookUp(ModuleHandle module, const Text& function) {
  if (!function.IsEmpty() && function.At(0) == '#') return LookUpOrdinal(module, function);
  std::string name = function.Bytes().substr(0, kNameCapacity - 1);
  // "Name@@Decoration" is looked up as "Name"; a single "@" stays part of
  // the name.
  const size_t at = name.find('@');
  if (at != std::string::npos && at + 1 < name.size() && name[at + 1] == '@') name.resize(at);
  return platform::FindModuleFunction(module, name.c_str());
}

struct Slot {
  const char* library;
  const char* function;
  SystemFunction address;
};

// The library names are spelled exactly as each row was declared.
constexpr std::array<Slot, late_bound::kRowCount> kUnresolvedRows = {{
    {"gdi32", "CreateSolidBrush", nullptr},
    {"ntdll.dll", "NtOpenProcess", nullptr},
    {"ntdll", "NtWow64ReadVirtualMemory64", nullptr},
    {"ntdll", "NtWow64ReadVirtualMemory64", nullptr},
    {"ntdll", "NtWow64QueryInformationProcess64", nullptr},
    {"ntdll", "NtWow64ReadVirtualMemory64", nullptr},
    {"ntdll", "NtWow64ReadVirtualMemory64", nullptr},
    {"ntdll", "NtReadVirtualMemory", nullptr},
    {"ntdll.dll", "NtClose", nullptr},
    {"kernel32", "IsWow64Process", nullptr},
    {"NTDLL", "NtWow64QueryVirtualMemory64", nullptr},
    {"NTDLL.DLL", "NtQueryVirtualMemory", nullptr},
}};

std::array<Slot, late_bound::kRowCount>& Rows() {
  static std::array<Slot, late_bound::kRowCount> rows = kUnresolvedRows;
  return rows;
}

// The row's function, looked up on the row's first call.
template <typename Function>
Function Resolved(int slot) {
  Slot& row = Rows()[static_cast<size_t>(slot - 1)];
  if (row.address == nullptr) ResolveLateBound(Text(row.library), Text(row.function), row.address);
  return reinterpret_cast<Function>(row.address);
}

}  // namespace

SystemFunction ResolveLateBound(const Text& library, const Text& function, SystemFunction& slot) {
  ModuleHandle module = platform::FindLoadedModule(library.CString());
  if (module == nullptr) {
    module = platform::LoadModuleByName(library.CString());
    if (module == nullptr) {
      FailLateBound(platform::FormatBoxText(kBoxTextCapacity, kLibraryMissingFormat,
                                            library.CString()));
    }
    RecordLoadedLibrary(module);
  }
  const SystemFunction address = LookUp(module, function);
  if (address == nullptr) {
    FailLateBound(platform::FormatBoxText(kBoxTextCapacity, kFunctionMissingFormat,
                                          library.CString(), function.CString()));
  }
  slot = address;
  return address;
}

void UnloadLateBoundLibraries() {
  LoadedLibraries& loaded = Loaded();
  for (ModuleHandle& library : loaded.handles) {
    if (library == nullptr) break;
    platform::UnloadModule(library);
    library = nullptr;
  }
  loaded.count = 0;
}

namespace late_bound {

void* CreateSolidBrush(uint32_t colour) {
  using Function = void*(BTDX_SYSTEM_CALL*)(uint32_t);
  return Resolved<Function>(1)(colour);
}

int32_t NtOpenProcess(void** handle, uint32_t access, void* attributes,
                      platform::ClientId* client) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void**, uint32_t, void*, platform::ClientId*);
  return Resolved<Function>(2)(handle, access, attributes, client);
}

int32_t NtWow64ReadVirtualMemory64(ReadRow row, void* process, uint64_t address, void* buffer,
                                   uint64_t count, uint64_t* bytesRead) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, uint64_t, void*, uint64_t, uint64_t*);
  return Resolved<Function>(static_cast<int>(row))(process, address, buffer, count, bytesRead);
}

int32_t NtWow64QueryInformationProcess64(void* process, int32_t informationClass,
                                         void* information, uint32_t length,
                                         uint32_t* returnLength) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, int32_t, void*, uint32_t, uint32_t*);
  return Resolved<Function>(5)(process, informationClass, information, length, returnLength);
}

int32_t NtReadVirtualMemory(void* process, void* address, void* buffer, size_t count,
                            size_t* bytesRead) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, void*, void*, size_t, size_t*);
  return Resolved<Function>(8)(process, address, buffer, count, bytesRead);
}

int32_t NtClose(void* handle) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*);
  return Resolved<Function>(9)(handle);
}

int32_t IsWow64Process(void* process, int32_t* isWow64) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, int32_t*);
  return Resolved<Function>(10)(process, isWow64);
}

int32_t NtWow64QueryVirtualMemory64(void* process, uint64_t address, int32_t informationClass,
                                    void* information, uint64_t length,
                                    uint64_t* returnLength) {
  using Function =
      int32_t(BTDX_SYSTEM_CALL*)(void*, uint64_t, int32_t, void*, uint64_t, uint64_t*);
  return Resolved<Function>(11)(process, address, informationClass, information, length,
                                returnLength);
}

int32_t NtQueryVirtualMemory(void* process, void* address, int32_t informationClass,
                             void* information, size_t length, size_t* returnLength) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, void*, int32_t, void*, size_t, size_t*);
  return Resolved<Function>(12)(process, address, informationClass, information, length,
                                returnLength);
}

RowState Row(int slot) {
  const Slot& row = Rows()[static_cast<size_t>(slot - 1)];
  return {row.library, row.function, row.address};
}

void ForgetResolvedRows() { Rows() = kUnresolvedRows; }

}  // namespace late_bound
}  // namespace btdx
