#include "extract/plan.h"

namespace btdx::extract {
namespace {

Plan Planned(std::unique_ptr<format::StrippedNames> stripped, const format::EntryNames& names,
                    const std::vector<bool>& picked, const format::PathRules& rules,
                    std::span<const format::NamePattern> patterns, const std::vector<bool>& patternUsed) {
  Plan plan{std::move(stripped), format::EntryPaths(names, picked, rules), {}};
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!patternUsed[i]) plan.unmatchedPatterns.push_back(patterns[i].text());
  }
  return plan;
}

}  // namespace

Plan PlanExtraction(const format::EntryNames& names, std::span<const format::NamePattern> patterns,
                    const format::PathRules& rules, uint32_t stripLevels) {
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
  if (stripLevels == 0) return Planned(nullptr, names, picked, rules, patterns, patternUsed);
  auto stripped = std::make_unique<format::StrippedNames>(names, stripLevels);
  if (picked.empty()) picked.assign(names.count(), true);
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    if (!stripped->kept(entry)) picked[entry] = false;
  }
  const format::StrippedNames& left = *stripped;
  return Planned(std::move(stripped), left, picked, rules, patterns, patternUsed);
}

}  // namespace btdx::extract
