// Modules on Windows: the system loader's own functions.
#include "platform/loader/modules.h"

#include <windows.h>

namespace btdx::platform {
namespace {

HMODULE Native(ModuleHandle module) { return static_cast<HMODULE>(module); }

// Every exported function has its own type; the seam hands them out as one.
SystemFunction Handed(FARPROC function) {
  return reinterpret_cast<SystemFunction>(reinterpret_cast<void*>(function));
}

}  // namespace

ModuleHandle FindLoadedModule(const char* name) { return ::GetModuleHandleA(name); }

ModuleHandle LoadModuleByName(const char* name) { return ::LoadLibraryA(name); }

bool UnloadModule(ModuleHandle module) { return ::FreeLibrary(Native(module)) != 0; }

SystemFunction FindModuleFunction(ModuleHandle module, const char* name) {
  if (module == nullptr) return nullptr;
  return Handed(::GetProcAddress(Native(module), name));
}

SystemFunction FindModuleOrdinal(ModuleHandle module, uint32_t ordinal) {
  // A "name" below 65536 is taken as an ordinal; anything above would be
  // read as a name's address.
  if (module == nullptr || ordinal > 0xFFFF) return nullptr;
  return Handed(::GetProcAddress(Native(module), MAKEINTRESOURCEA(ordinal)));
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t LowercaseWideUnits(char16_t* units, uint32_t count) {
  return ::CharLowerBuffW(reinterpret_cast<wchar_t*>(units), count);
}

void* CreateLogicalFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation,
                        int32_t weight, uint32_t italic, uint32_t underline, uint32_t strikeOut,
                        uint32_t charSet, uint32_t outPrecision, uint32_t clipPrecision,
                        uint32_t quality, uint32_t pitchAndFamily, const char16_t* faceName) {
  return ::CreateFontW(height, width, escapement, orientation, weight, italic, underline,
                       strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                       reinterpret_cast<const wchar_t*>(faceName));
}

}  // namespace btdx::platform
