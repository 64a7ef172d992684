#include "format/entry_picker.h"

namespace btdx::format {

EntryPicker::EntryPicker(std::span<const std::string> patterns)
    : patterns_(patterns.begin(), patterns.end()), used_(patterns.size(), false) {}

EntryPicker::EntryPicker(std::span<const NamePattern> patterns)
    : patterns_(patterns.begin(), patterns.end()), used_(patterns.size(), false) {}

bool EntryPicker::Picks(std::string_view name) {
  bool picked = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].Matches(name)) picked = used_[i] = true;
  }
  return picked;
}

std::vector<std::string> EntryPicker::Unmatched() const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!used_[i]) unmatched.push_back(patterns_[i].text());
  }
  return unmatched;
}

}  // namespace btdx::format
