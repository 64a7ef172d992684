/*
 * Passes one process handle through the module walk, the header analysis and the export reading,
 * and so closes it only after the last of them.
 */
#include "probe/ntdll_probe.h"

#include <vector>

#include "archive/wide_file.h"
#include "probe/export_table.h"
#include "probe/module_inspector.h"
#include "probe/module_list.h"

namespace btdx {

void ProbeNtdllExports() {
  ModuleInspector inspector;
  const ProcessHandle process = OpenProcessById();
  std::vector<ModuleRecord> modules;
  ListModules64(process, modules);
  // The whole buffer of a matching base name: the units and one NUL unit.
  const ByteBuffer target = ToWideText(Text("ntdll.dll"), 0);
  for (const ModuleRecord& module : modules) {
    // Equality covers the whole buffer, not just the text, so a name matches when its buffer is 20
    // bytes: nine units and one NUL.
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
