/*
 * Keeps the global table in one function-local slot that owns it; creating again destroys the
 * previous table, and GlobalExportTable lends a pointer without ownership.
 */
#include "probe/export_table.h"

#include <memory>

namespace btdx {
namespace {

std::unique_ptr<ExportTable>& TableSlot() {
  static std::unique_ptr<ExportTable> table;
  return table;
}

}  // namespace

void CreateExportTable() { TableSlot() = std::make_unique<ExportTable>(); }

void FreeExportTable() { TableSlot().reset(); }

ExportTable* GlobalExportTable() { return TableSlot().get(); }

}  // namespace btdx
