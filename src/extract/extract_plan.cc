#include "extract/extract_plan.h"

namespace btdx::extract {

ExtractPlan PlanExtraction(const format::EntryNames& names,
                           std::span<const format::NamePattern> patterns,
                           const format::PathRules& rules) {
  std::vector<bool> picked;
  std::vector<bool> patternUsed(patterns.size(), false);
  if (!patterns.empty()) {
    picked.assign(names.count(), false);
    for (uint32_t entry = 0; entry < names.count(); ++entry) {
      for (size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].Matches(names.output(entry))) picked[entry] = patternUsed[i] = true;
      }
    }
  }
  ExtractPlan plan{format::EntryPaths(names, picked, rules), {}};
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!patternUsed[i]) plan.unmatchedPatterns.push_back(patterns[i].text());
  }
  return plan;
}

}  // namespace btdx::extract
