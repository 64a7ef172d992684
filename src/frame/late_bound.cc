#include "frame/late_bound.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "frame/exit_path.h"
#include "platform/process/process.h"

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
// The first `count` handles are in use and the rest are null. UnloadLateBoundLibraries stops at
// the first null one, so there must be no gaps.
struct LoadedLibraries {
  std::array<ModuleHandle, kLoadedLibraryCapacity> handles{};
  int count = 0;
};

LoadedLibraries& Loaded() {
  static LoadedLibraries libraries;
  return libraries;
}

// Never returns, so ResolveLateBound can go on after each check with a module and an address that
// are not null. The exit code handed on is 0, also for this failure.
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
  // The count is 1 for the first library, and again for the first one recorded after an unloading
  // has set it back to 0.
  if (loaded.count == 1) SetLibraryUnloader(UnloadLateBoundLibraries);
}

// "#123" names ordinal 123; the digits are read as by atoi.
SystemFunction LookUpOrdinal(ModuleHandle module, const Text& function) {
  // strtol sets errno when a number is out of range but does not clear it on success, so a value
  // left by an earlier call would turn down a good ordinal.
  errno = 0;
  // The + 1 steps over the "#". Reading stops after the digits: "#12ab" gives 12, and "#" alone
  // gives 0, which passes the range check and is looked up as ordinal 0.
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
  // With "Open@@Y" the first "@" is at 4 and the next character is "@" too, so "Open" is left.
  // "Open@8@@Y" stays whole, because only the first "@" is examined. The size check covers a name
  // that ends in its only "@".
  if (at != std::string::npos && at + 1 < name.size() && name[at + 1] == '@') name.resize(at);
  return platform::FindModuleFunction(module, name.c_str());
}

using late_bound::ReadRow;

struct RowDeclaration {
  const char* library;  // spelled exactly as the row was declared
  const char* function;
  // Which read, for the four rows that call the same function.
  std::optional<ReadRow> read;
};

// The rows in slot order: a row's slot is its place in this list, from 1.
constexpr std::array<RowDeclaration, late_bound::kRowCount> kDeclaredRows = {{
    {"gdi32", "CreateSolidBrush", {}},
    {"ntdll.dll", "NtOpenProcess", {}},
    {"ntdll", "NtWow64ReadVirtualMemory64", ReadRow::kLoaderEntry},
    {"ntdll", "NtWow64ReadVirtualMemory64", ReadRow::kLoaderData},
    {"ntdll", "NtWow64QueryInformationProcess64", {}},
    {"ntdll", "NtWow64ReadVirtualMemory64", ReadRow::kProcessBlock},
    {"ntdll", "NtWow64ReadVirtualMemory64", ReadRow::kMemory},
    {"ntdll", "NtReadVirtualMemory", {}},
    {"ntdll.dll", "NtClose", {}},
    {"kernel32", "IsWow64Process", {}},
    {"NTDLL", "NtWow64QueryVirtualMemory64", {}},
    {"NTDLL.DLL", "NtQueryVirtualMemory", {}},
}};

// The slot of the one row that calls `function` for `read`; 0 when no row
// or more than one does.
constexpr int SlotOf(std::string_view function, std::optional<ReadRow> read = std::nullopt) {
  int slot = 0;
  for (size_t i = 0; i < kDeclaredRows.size(); ++i) {
    // Both parts must match: without a `read`, the four reading rows are passed over because
    // theirs is set. "NtClose" is found at index 8, so its slot is 9.
    if (kDeclaredRows[i].function != function || kDeclaredRows[i].read != read) continue;
    if (slot != 0) return 0;
    slot = static_cast<int>(i) + 1;
  }
  return slot;
}

constexpr const char* kReadFunction = "NtWow64ReadVirtualMemory64";
// NtWow64ReadVirtualMemory64 gets its row at run time, where RowCalling cannot check it, so the
// four values are checked here instead. A value added to ReadRow needs a row and a line here.
static_assert(SlotOf(kReadFunction, ReadRow::kLoaderEntry) != 0 &&
                  SlotOf(kReadFunction, ReadRow::kLoaderData) != 0 &&
                  SlotOf(kReadFunction, ReadRow::kProcessBlock) != 0 &&
                  SlotOf(kReadFunction, ReadRow::kMemory) != 0,
              "each read has its own row");

// The slot of the row that calls `function`, checked while compiling.
consteval int RowCalling(std::string_view function) {
  const int slot = SlotOf(function);
  // Reaching a throw in a consteval function is a compile error, so a misspelt or ambiguous name
  // never gets into the program.
  if (slot == 0) throw "no single row calls this function";
  return slot;
}

// The addresses found so far, by slot; null until the row's first call.
std::array<SystemFunction, late_bound::kRowCount>& ResolvedAddresses() {
  static std::array<SystemFunction, late_bound::kRowCount> addresses{};
  return addresses;
}

// The row's function, looked up on the row's first call.
template <typename Function>
Function Resolved(int slot) {
  // The slot must be 1 to kRowCount; 0 would wrap round to a huge index.
  const RowDeclaration& row = kDeclaredRows[static_cast<size_t>(slot - 1)];
  SystemFunction& address = ResolvedAddresses()[static_cast<size_t>(slot - 1)];
  if (address == nullptr) ResolveLateBound(Text(row.library), Text(row.function), address);
  // The cast checks nothing: the type each wrapper passes must match the system function's
  // parameters and calling convention.
  return reinterpret_cast<Function>(address);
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
    // Only a library loaded here is recorded; one that was in the process already is used without
    // being listed, so the unloader leaves it alone.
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
    // A null handle marks the end of the entries in use; a full table ends with the loop itself.
    if (library == nullptr) break;
    platform::UnloadModule(library);
    library = nullptr;
  }
  loaded.count = 0;
}

namespace late_bound {

void* CreateSolidBrush(uint32_t colour) {
  using Function = void*(BTDX_SYSTEM_CALL*)(uint32_t);
  return Resolved<Function>(RowCalling("CreateSolidBrush"))(colour);
}

int32_t NtOpenProcess(void** handle, uint32_t access, void* attributes,
                      platform::ClientId* client) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void**, uint32_t, void*, platform::ClientId*);
  return Resolved<Function>(RowCalling("NtOpenProcess"))(handle, access, attributes, client);
}

int32_t NtWow64ReadVirtualMemory64(ReadRow row, void* process, uint64_t address, void* buffer,
                                   uint64_t count, uint64_t* bytesRead) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, uint64_t, void*, uint64_t, uint64_t*);
  // `row` is known only at run time, hence SlotOf and not RowCalling: kProcessBlock, for one,
  // gives slot 6.
  return Resolved<Function>(SlotOf(kReadFunction, row))(process, address, buffer, count,
                                                        bytesRead);
}

int32_t NtWow64QueryInformationProcess64(void* process, int32_t informationClass,
                                         void* information, uint32_t length,
                                         uint32_t* returnLength) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, int32_t, void*, uint32_t, uint32_t*);
  return Resolved<Function>(RowCalling("NtWow64QueryInformationProcess64"))(
      process, informationClass, information, length, returnLength);
}

int32_t NtReadVirtualMemory(void* process, void* address, void* buffer, size_t count,
                            size_t* bytesRead) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, void*, void*, size_t, size_t*);
  return Resolved<Function>(RowCalling("NtReadVirtualMemory"))(process, address, buffer, count,
                                                               bytesRead);
}

int32_t NtClose(void* handle) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*);
  return Resolved<Function>(RowCalling("NtClose"))(handle);
}

int32_t IsWow64Process(void* process, int32_t* isWow64) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, int32_t*);
  return Resolved<Function>(RowCalling("IsWow64Process"))(process, isWow64);
}

int32_t NtWow64QueryVirtualMemory64(void* process, uint64_t address, int32_t informationClass,
                                    void* information, uint64_t length,
                                    uint64_t* returnLength) {
  using Function =
      int32_t(BTDX_SYSTEM_CALL*)(void*, uint64_t, int32_t, void*, uint64_t, uint64_t*);
  return Resolved<Function>(RowCalling("NtWow64QueryVirtualMemory64"))(
      process, address, informationClass, information, length, returnLength);
}

int32_t NtQueryVirtualMemory(void* process, void* address, int32_t informationClass,
                             void* information, size_t length, size_t* returnLength) {
  using Function = int32_t(BTDX_SYSTEM_CALL*)(void*, void*, int32_t, void*, size_t, size_t*);
  return Resolved<Function>(RowCalling("NtQueryVirtualMemory"))(
      process, address, informationClass, information, length, returnLength);
}

RowState Row(int slot) {
  const RowDeclaration& row = kDeclaredRows[static_cast<size_t>(slot - 1)];
  return {row.library, row.function, ResolvedAddresses()[static_cast<size_t>(slot - 1)]};
}

// Clears the addresses only. The recorded libraries stay in their table, so they can still be
// unloaded.
void ForgetResolvedRows() { ResolvedAddresses().fill(nullptr); }

}  // namespace late_bound
}  // namespace btdx
