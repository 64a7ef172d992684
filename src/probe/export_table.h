// The export table that the probe fills from the 64-bit ntdll.dll: one
// record per slot of the export address table, in table order, each named
// slot with its name. One global table lives from start-up to exit.
#pragma once

#include <cstdint>
#include <vector>

#include "probe/image_layout.h"
#include "runtime/values.h"

namespace btdx {

struct ExportRecord {
  int32_t slotRva = 0;      // RVA of the slot in the export address table
  int64_t functionRva = 0;  // the slot's 32-bit value, widened without sign
  int32_t index = 0;        // position in the table; the ordinal is Base + index
  Text name;                // empty when no name refers to the slot
  friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

struct ExportTable {
  ExportDirectoryBytes directory{};
  Text moduleName;
  // At creation one record, all zero and without a name.
  std::vector<ExportRecord> records{ExportRecord()};
};

// Makes the global table in its creation state.
void CreateExportTable();
// Releases the global table. The first exit hook; copes with a table that is
// only half filled, or was never made.
void FreeExportTable();
// The global table, or null outside its life.
ExportTable* GlobalExportTable();

}  // namespace btdx
