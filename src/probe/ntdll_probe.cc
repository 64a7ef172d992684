#include "probe/ntdll_probe.h"

#include <vector>

#include "platform/code_page.h"
#include "probe/export_table.h"
#include "probe/module_inspector.h"
#include "probe/module_list.h"

namespace btdx {
namespace {

// "ntdll.dll" as UTF-16 units of the system code page and one NUL unit: the
// whole buffer of a base name that matches.
ByteBuffer NtdllTarget() {
  const std::u16string units = platform::MultiByteToWide("ntdll.dll", 0);
  ByteBuffer target;
  for (const char16_t unit : units) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)};
    target.Append(bytes, 2);
  }
  const uint8_t nul[2] = {0, 0};
  target.Append(nul, 2);
  return target;
}

}  // namespace

void ProbeNtdllExports() {
  ModuleInspector inspector;
  const ProcessHandle process = OpenProcessById();
  std::vector<ModuleRecord> modules;
  ListModules64(process, modules);
  const ByteBuffer target = NtdllTarget();
  for (const ModuleRecord& module : modules) {
    if (LowercaseWide(module.baseName) == target) {
      NtdllBase64 = module.dllBase;
      break;
    }
  }
  const Text outcome = inspector.OpenProcessModule(process, NtdllBase64);
  ExportTable* table = GlobalExportTable();
  if (outcome.IsEmpty() && table != nullptr) inspector.ReadExports(process, *table);
  CloseNativeHandle(process);
  inspector.Destroy();
}

}  // namespace btdx
