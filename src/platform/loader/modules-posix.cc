// Modules on POSIX: the program's own stand-ins for the system modules
// "kernel32", "ntdll", "gdi32" and "user32" are searched first, matched
// without regard to case and with an optional ".dll", as Windows matches
// module names; any other name is a shared library for the dynamic loader
// (dlopen, dlsym, dlclose). The stand-ins are always in the process: they are
// found, never loaded, and have ordinals in the order of their export lists.
#include "platform/loader/modules.h"

#include <dlfcn.h>
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/loader/stand_in_modules.h"
#include "platform/loader/stand_in_ntdll-posix.h"

namespace btdx::platform {
namespace stand_in {
namespace {

struct Settings {
  std::optional<bool> isWow64;
  std::optional<uint64_t> processBlock;
  std::set<std::pair<std::string, std::string>> hidden;
  std::vector<FontRequest> fonts;
  std::vector<uint32_t> brushes;
};

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

struct OpenHandles {
  std::set<uintptr_t> values;
  uintptr_t next = 0x100;
};

OpenHandles& Handles() {
  static OpenHandles handles;
  return handles;
}

// GDI objects are only handed out, never used: distinct values suffice.
void* NextGdiHandle() {
  static uintptr_t next = 0x10000;
  next += 4;
  return reinterpret_cast<void*>(next);
}

uint32_t BTDX_SYSTEM_CALL GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

int32_t BTDX_SYSTEM_CALL IsWow64Process(void* process, int32_t* isWow64) {
  const auto answer = CurrentSettings().isWow64;
  if (!answer || isWow64 == nullptr || !IsOwnProcessHandle(process)) return 0;
  *isWow64 = *answer ? 1 : 0;
  return 1;
}

void* BTDX_SYSTEM_CALL CreateSolidBrush(uint32_t colour) {
  CurrentSettings().brushes.push_back(colour);
  return NextGdiHandle();
}

void* BTDX_SYSTEM_CALL CreateFontW(int32_t height, int32_t width, int32_t escapement,
                                   int32_t orientation, int32_t weight, uint32_t italic,
                                   uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                                   uint32_t outPrecision, uint32_t clipPrecision,
                                   uint32_t quality, uint32_t pitchAndFamily,
                                   const char16_t* faceName) {
  FontRequest request{height,        width,        escapement,     orientation,   weight,
                      italic,        underline,    strikeOut,      charSet,       outPrecision,
                      clipPrecision, quality,      pitchAndFamily, std::u16string(),
                      faceName != nullptr};
  if (faceName != nullptr) request.faceName = faceName;
  CurrentSettings().fonts.push_back(std::move(request));
  return NextGdiHandle();
}

uint32_t BTDX_SYSTEM_CALL CharLowerBuffW(char16_t* units, uint32_t count) {
  return LowercaseWideUnits(units, count);
}

struct Export {
  const char* name;
  SystemFunction function;
};

template <typename Function>
Export Exported(const char* name, Function function) {
  return {name, reinterpret_cast<SystemFunction>(function)};
}

struct StandInModule {
  const char* name;
  std::vector<Export> exports;
};

const std::array<StandInModule, 4>& StandIns() {
  static const std::array<StandInModule, 4> modules = {{
      {"kernel32",
       {Exported("GetCurrentProcessId", GetCurrentProcessId),
        Exported("IsWow64Process", IsWow64Process)}},
      {"ntdll",
       {Exported("NtClose", NtClose), Exported("NtOpenProcess", NtOpenProcess),
        Exported("NtQueryVirtualMemory", NtQueryVirtualMemory),
        Exported("NtReadVirtualMemory", NtReadVirtualMemory),
        Exported("NtWow64QueryInformationProcess64", NtWow64QueryInformationProcess64),
        Exported("NtWow64QueryVirtualMemory64", NtWow64QueryVirtualMemory64),
        Exported("NtWow64ReadVirtualMemory64", NtWow64ReadVirtualMemory64)}},
      {"gdi32",
       {Exported("CreateFontW", CreateFontW), Exported("CreateSolidBrush", CreateSolidBrush)}},
      {"user32", {Exported("CharLowerBuffW", CharLowerBuffW)}},
  }};
  return modules;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

const StandInModule* StandInNamed(std::string_view name) {
  constexpr std::string_view kExtension = ".dll";
  if (name.size() > kExtension.size() &&
      EqualIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension)) {
    name.remove_suffix(kExtension.size());
  }
  for (const StandInModule& module : StandIns()) {
    if (EqualIgnoringCase(name, module.name)) return &module;
  }
  return nullptr;
}

const StandInModule* StandInOf(ModuleHandle handle) {
  for (const StandInModule& module : StandIns()) {
    if (handle == &module) return &module;
  }
  return nullptr;
}

bool IsOffered(const StandInModule& module, const Export& entry) {
  const Settings& settings = CurrentSettings();
  if (std::strcmp(entry.name, "IsWow64Process") == 0 && !settings.isWow64) return false;
  return settings.hidden.count({module.name, entry.name}) == 0;
}

}  // namespace

bool IsOwnProcessHandle(void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  return value == static_cast<uintptr_t>(-1) || Handles().values.count(value) != 0;
}

void* OpenOwnProcessHandle() {
  OpenHandles& handles = Handles();
  const uintptr_t value = handles.next;
  handles.next += 4;
  handles.values.insert(value);
  return reinterpret_cast<void*>(value);
}

bool CloseOwnProcessHandle(void* handle) {
  return Handles().values.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

std::optional<uint64_t> ConfiguredProcessBlockAddress() { return CurrentSettings().processBlock; }

void SetWow64ProcessAnswer(std::optional<bool> isWow64) { CurrentSettings().isWow64 = isWow64; }

void SetProcessBlockAddress(std::optional<uint64_t> address) {
  CurrentSettings().processBlock = address;
}

void HideFunction(const std::string& module, const std::string& function) {
  const StandInModule* standIn = StandInNamed(module);
  if (standIn != nullptr) CurrentSettings().hidden.insert({standIn->name, function});
}

void ResetSettings() { CurrentSettings() = Settings(); }

int OpenProcessHandleCount() { return static_cast<int>(Handles().values.size()); }

std::vector<FontRequest> FontRequests() { return CurrentSettings().fonts; }
std::vector<uint32_t> BrushColours() { return CurrentSettings().brushes; }

std::vector<std::string> ExportedNames(const std::string& module) {
  std::vector<std::string> names;
  if (const StandInModule* standIn = StandInNamed(module)) {
    for (const Export& entry : standIn->exports) names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace stand_in

ModuleHandle FindLoadedModule(const char* name) {
  if (name == nullptr) return nullptr;
  if (const auto* standIn = stand_in::StandInNamed(name)) {
    return const_cast<stand_in::StandInModule*>(standIn);
  }
  // Asking the loader takes a reference to a library that is there; giving it
  // back at once leaves the library as loaded as it was.
  void* library = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (library != nullptr) ::dlclose(library);
  return library;
}

ModuleHandle LoadModuleByName(const char* name) {
  if (name == nullptr) return nullptr;
  if (const auto* standIn = stand_in::StandInNamed(name)) {
    return const_cast<stand_in::StandInModule*>(standIn);
  }
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

bool UnloadModule(ModuleHandle module) {
  if (module == nullptr) return false;
  if (stand_in::StandInOf(module) != nullptr) return true;
  return ::dlclose(module) == 0;
}

SystemFunction FindModuleFunction(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  if (const auto* standIn = stand_in::StandInOf(module)) {
    for (const auto& entry : standIn->exports) {
      if (std::strcmp(entry.name, name) == 0) {
        return stand_in::IsOffered(*standIn, entry) ? entry.function : nullptr;
      }
    }
    return nullptr;
  }
  return reinterpret_cast<SystemFunction>(::dlsym(module, name));
}

SystemFunction FindModuleOrdinal(ModuleHandle module, uint32_t ordinal) {
  const auto* standIn = stand_in::StandInOf(module);
  // Shared libraries of the dynamic loader have no ordinals.
  if (standIn == nullptr || ordinal == 0 || ordinal > standIn->exports.size()) return nullptr;
  const auto& entry = standIn->exports[ordinal - 1];
  return stand_in::IsOffered(*standIn, entry) ? entry.function : nullptr;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t LowercaseWideUnits(char16_t* units, uint32_t count) {
  // The Unicode tables of the C.UTF-8 locale give each unit its lowercase
  // form; without that locale only the ASCII letters are lowered.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // halves of pairs stay as they are
    if (unicode != locale_t{}) {
      const auto lower = ::towlower_l(static_cast<wint_t>(unit), unicode);
      if (lower <= 0xFFFF) units[i] = static_cast<char16_t>(lower);
    } else if (unit >= u'A' && unit <= u'Z') {
      units[i] = static_cast<char16_t>(unit - u'A' + u'a');
    }
  }
  return count;
}

void* CreateLogicalFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation,
                        int32_t weight, uint32_t italic, uint32_t underline, uint32_t strikeOut,
                        uint32_t charSet, uint32_t outPrecision, uint32_t clipPrecision,
                        uint32_t quality, uint32_t pitchAndFamily, const char16_t* faceName) {
  return stand_in::CreateFontW(height, width, escapement, orientation, weight, italic,
                               underline, strikeOut, charSet, outPrecision, clipPrecision,
                               quality, pitchAndFamily, faceName);
}

}  // namespace btdx::platform
