// The made-up image of the tests: named, unnamed and forwarded exports, two
// names for one slot, a name whose ordinal entry is out of range, one whose
// entry is 0x8000, a name pointer of 0, and two import descriptors.
#pragma once

#include <vector>

#include "pe_test_image.h"
#include "probe/export_table.h"
#include "probe/module_inspector.h"

namespace btdx::testing {

inline constexpr uint32_t kMadeUpExportRva = 0x2000;
inline constexpr uint32_t kMadeUpImportRva = 0x3000;

inline TestExports MadeUpExports() {
  TestExports exports;
  exports.moduleName = "made-up.dll";
  exports.base = 5;
  exports.functions = {{0x1010, ""}, {0x1020, ""}, {0x1030, ""},       {0, "OTHER.Thing"},
                       {0x1050, ""}, {0x90000000u, ""}, {0x1070, ""}, {0x1080, ""}};
  exports.names = {{"Alpha", 0},  {"Beta", 2},         {"Gamma", 2},        {"Forward", 3},
                   {"Delta", 4},  {"TooFar", 8},       {"Negative", 0x8000}, {std::nullopt, 4}};
  return exports;
}

inline std::vector<ImportDescriptor> MadeUpImports() {
  return {{0x3100, 0, 0, 0x3200, 0x3300}, {0x3110, 0, 0xFFFFFFFFu, 0x3210, 0x3310}};
}

inline TestImage MadeUpImage(bool pe32Plus = true) {
  TestImage image;
  image.pe32Plus = pe32Plus;
  const std::string exportData = ExportData(kMadeUpExportRva, MadeUpExports());
  std::string importData;
  size_t at = 0;
  for (const ImportDescriptor& d : MadeUpImports()) {
    for (uint32_t field : {d.originalFirstThunk, d.timeDateStamp, d.forwarderChain, d.name,
                           d.firstThunk}) {
      Put32(importData, at, field);
      at += 4;
    }
  }
  importData.resize(at + 20, '\0');  // the all-zero descriptor that ends the table
  importData += std::string(20, '\x11');  // never reached
  image.sections = {{".text", 0x1000, std::string(0x100, '\xCC')},
                    {".edata", kMadeUpExportRva, exportData},
                    {".idata", kMadeUpImportRva, importData}};
  image.directories[0] = {kMadeUpExportRva, static_cast<uint32_t>(exportData.size())};
  image.directories[1] = {kMadeUpImportRva, static_cast<uint32_t>(importData.size())};
  return image;
}

// What the export table holds after reading the made-up image: one record
// per slot; "Gamma" replaced "Beta"; the nameless entry replaced "Delta" with
// the empty name; "TooFar" and "Negative" are dropped.
inline std::vector<ExportRecord> MadeUpRecords() {
  const std::string exportData = ExportData(kMadeUpExportRva, MadeUpExports());
  const auto forwarder = static_cast<int64_t>(kMadeUpExportRva + exportData.find("OTHER.Thing"));
  const auto slot = [](int32_t index) { return static_cast<int32_t>(kMadeUpExportRva + 40 + 4 * index); };
  return {{slot(0), 0x1010, 0, "Alpha"},    {slot(1), 0x1020, 1, ""},
          {slot(2), 0x1030, 2, "Gamma"},    {slot(3), forwarder, 3, "Forward"},
          {slot(4), 0x1050, 4, ""},         {slot(5), 0x90000000LL, 5, ""},
          {slot(6), 0x1070, 6, ""},         {slot(7), 0x1080, 7, ""}};
}

}  // namespace btdx::testing
