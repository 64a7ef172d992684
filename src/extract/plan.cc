#include "extract/plan.h"

#include "format/entry_picker.h"

namespace btdx::extract {

Plan PlanExtraction(const format::EntryNames& names,
                    std::span<const format::NamePattern> patterns,
                    const format::PathRules& rules, uint32_t stripLevels) {
  format::EntryPicker picker(patterns);
  std::vector<bool> picked;
  if (!picker.empty()) {
    picked.assign(names.count(), false);
    for (uint32_t entry = 0; entry < names.count(); ++entry) picked[entry] = picker.Picks(names.output(entry));
  }
  std::unique_ptr<format::StrippedNames> stripped;
  if (stripLevels > 0) {
    stripped = std::make_unique<format::StrippedNames>(names, stripLevels);
    if (picked.empty()) picked.assign(names.count(), true);
    for (uint32_t entry = 0; entry < names.count(); ++entry) {
      if (!stripped->kept(entry)) picked[entry] = false;
    }
  }
  const format::EntryNames& left = stripped ? *stripped : names;
  // The names stripped stay where they are while their owner moves.
  return Plan{std::move(stripped), format::EntryPaths(left, picked, rules), picker.Unmatched()};
}

}  // namespace btdx::extract
