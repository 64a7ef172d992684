// What an extraction will do, decided before anything is written: the
// entries that the patterns pick, and for each the path rule's verdict
// (written at its path, superseded, unsafe, or refused for a folder in the
// way). Deciding it all first makes the result the same however many
// workers carry it out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/entry_paths.h"
#include "format/name_pattern.h"
#include "format/stripped_names.h"

namespace btdx::extract {

struct Plan {
  // The names with their first levels dropped, when that is asked: the
  // paths view them.
  std::unique_ptr<format::StrippedNames> stripped;
  format::EntryPaths paths;
  std::vector<std::string> unmatchedPatterns;
};

// Without patterns every entry is picked; patterns match the names as they
// are written. `stripLevels`: that many leading levels of each name are
// dropped (after the patterns matched the whole name), and an entry with
// no level left is passed over. The plan views `names`, which must outlive
// it, and holds `rules`.
Plan PlanExtraction(const format::EntryNames& names,
                    std::span<const format::NamePattern> patterns,
                    const format::PathRules& rules, uint32_t stripLevels = 0);

}  // namespace btdx::extract
