// What an extraction will do, decided before anything is written: the
// entries that the patterns pick, and for each the path rule's verdict
// (written at its path, superseded, unsafe, or refused for a folder in the
// way). Deciding it all first makes the result the same however many
// workers carry it out.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "format/entry_paths.h"
#include "format/name_pattern.h"

namespace btdx::extract {

struct ExtractPlan {
  format::EntryPaths paths;
  std::vector<std::string> unmatchedPatterns;
};

// Without patterns every entry is picked; patterns match the names as they
// are written. The plan views `names` and `rules`, which must outlive it.
ExtractPlan PlanExtraction(const format::EntryNames& names,
                           std::span<const format::NamePattern> patterns,
                           const format::PathRules& rules);

}  // namespace btdx::extract
