// The POSIX build's own stand-ins for the system modules "kernel32",
// "ntdll", "gdi32" and "user32", and the settings through which tests put
// them into the states that a Windows system can be in. Outside the tests
// nothing changes these settings: "kernel32" then lacks IsWow64Process, as
// on a Windows without WOW64, and the 64-bit process information query
// fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace btdx::platform::stand_in {

// With an answer, "kernel32" offers IsWow64Process and reports that answer
// for every process; without one it lacks the function.
void SetWow64ProcessAnswer(std::optional<bool> isWow64);

// With an address, NtWow64QueryInformationProcess64 reports it as the
// address of the process's 64-bit process block; without one it fails.
void SetProcessBlockAddress(std::optional<uint64_t> address);

// A hidden function is missing from its module, by name and by ordinal, as
// on a system that lacks it. `module` is the stand-in's name ("ntdll").
void HideFunction(const std::string& module, const std::string& function);

// Back to the state outside the tests; open handles stay open.
void ResetSettings();

// Process handles that NtOpenProcess gave and NtClose has not closed yet.
int OpenProcessHandleCount();

// What "gdi32" was asked to create, oldest first.
struct FontRequest {
  int32_t height, width, escapement, orientation, weight;
  uint32_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
      pitchAndFamily;
  std::u16string faceName;
  bool faceNameGiven;
};
std::vector<FontRequest> FontRequests();
std::vector<uint32_t> BrushColours();

// The exported names of a stand-in module in ordinal order, from ordinal 1,
// IsWow64Process and hidden functions included; empty for a name that is not
// a stand-in.
std::vector<std::string> ExportedNames(const std::string& module);

}  // namespace btdx::platform::stand_in
