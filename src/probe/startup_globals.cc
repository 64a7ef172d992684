#include "probe/startup_globals.h"

#include "frame/late_bound.h"
#include "platform/loader/modules.h"
#include "probe/module_inspector.h"
#include "probe/ntdll_probe.h"

namespace btdx {
namespace {

constexpr int32_t kNormalWeight = 400;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// "simsun" in UTF-16LE with its NUL.
ByteBuffer SimsunFaceName() {
  return ByteBuffer({'s', 0, 'i', 0, 'm', 0, 's', 0, 'u', 0, 'n', 0, 0, 0});
}

bool Offers(const char* module, const char* function) {
  return platform::FindModuleFunction(platform::FindLoadedModule(module), function) != nullptr;
}

uint32_t Unsigned(const std::optional<int32_t>& value) {
  return static_cast<uint32_t>(value.value_or(0));
}

}  // namespace

bool HasIsWow64Process() { return Offers("kernel32.dll", "IsWow64Process"); }

bool OffersWow64MemoryCalls() {
  return Offers("ntdll.dll", "NtWow64QueryInformationProcess64") &&
         Offers("ntdll.dll", "NtWow64ReadVirtualMemory64");
}

void* CreateFontWithDefaults(const FontOptions& options) {
  const ByteBuffer faceName = options.faceName.value_or(SimsunFaceName());
  const auto* face =
      faceName.IsEmpty() ? nullptr : reinterpret_cast<const char16_t*>(faceName.Data());
  // The truth values become bytes that are always 0, whatever was given.
  constexpr uint32_t kItalic = 0, kUnderline = 0, kStrikeOut = 0;
  return platform::CreateLogicalFont(
      options.height.value_or(0), options.width.value_or(0), options.escapement.value_or(0),
      options.orientation.value_or(0), options.weight.value_or(kNormalWeight), kItalic,
      kUnderline, kStrikeOut, Unsigned(options.charSet), Unsigned(options.outPrecision),
      Unsigned(options.clipPrecision), Unsigned(options.quality),
      Unsigned(options.pitchAndFamily), face);
}

int32_t InitStartupGlobals() {
  Wow64ApiPresent = HasIsWow64Process() ? 1 : 0;
  // A system with IsWow64Process but without the WOW64 memory calls (a
  // 32-bit Windows, or Wine) could not serve the probe: its first such call
  // would end the program. The probe is skipped there, as without WOW64.
  if (Wow64ApiPresent == 1 && OffersWow64MemoryCalls()) ProbeNtdllExports();
  StartupFont = CreateFontWithDefaults({.height = 12, .faceName = SimsunFaceName()});
  BlackBrush = late_bound::CreateSolidBrush(kBlack);
  WhiteBrush = late_bound::CreateSolidBrush(kWhite);
  return 0;
}

}  // namespace btdx
