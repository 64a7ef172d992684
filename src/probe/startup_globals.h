// The module probe's start-up work, run before the main routine at every
// start: the WOW64 flag, the probe when the system can serve it, one font
// and two brushes that are never used.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/values.h"

namespace btdx {

inline void* StartupFont = nullptr;
inline void* BlackBrush = nullptr;
inline void* WhiteBrush = nullptr;

// Sets Wow64ApiPresent, runs the probe when the flag is 1 and ntdll offers
// the WOW64 calls it makes, then creates the font and the brushes. Returns 0.
int32_t InitStartupGlobals();

// True when kernel32 offers IsWow64Process; looked up, never called.
bool HasIsWow64Process();

// True when ntdll offers NtWow64QueryInformationProcess64 and
// NtWow64ReadVirtualMemory64; looked up, never called.
bool OffersWow64MemoryCalls();

// The font's arguments; an omitted one takes its default. Italic, underline
// and strike-out always reach the system as 0. The face name is UTF-16LE
// with its NUL; an empty buffer passes no name.
struct FontOptions {
  std::optional<int32_t> height = {};
  std::optional<int32_t> width = {};
  std::optional<int32_t> escapement = {};
  std::optional<int32_t> orientation = {};
  std::optional<int32_t> weight = {};  // default 400
  std::optional<bool> italic = {};
  std::optional<bool> underline = {};
  std::optional<bool> strikeOut = {};
  std::optional<int32_t> outPrecision = {};
  std::optional<int32_t> clipPrecision = {};
  std::optional<int32_t> quality = {};
  std::optional<int32_t> pitchAndFamily = {};
  std::optional<int32_t> charSet = {};
  std::optional<ByteBuffer> faceName = {};  // default "simsun"
};
void* CreateFontWithDefaults(const FontOptions& options);

}  // namespace btdx
