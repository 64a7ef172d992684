/*
 * Counts refusals by the text of their cause and words the result as one line. Causes are found by
 * a linear search on the whole text, so they stay in the order they were first met.
 */
#include "cli/cause_tally.h"

#include <algorithm>

namespace btdx::cli {

bool CauseTally::Add(std::string_view cause, uint64_t count) {
  total_ += count;
  const auto found = std::find_if(causes_.begin(), causes_.end(),
                                  [&](const auto& known) { return known.first == cause; });
  if (found != causes_.end()) {
    found->second += count;
    return false;
  }
  causes_.emplace_back(std::string(cause), count);
  return true;
}

std::string CauseTally::Summary(std::string_view one, std::string_view many, std::string_view what) const {
  std::string text = Counted(total_) + ' ' + std::string(total_ == 1 ? one : many) + ' ' +
                     std::string(what) + ": ";
  if (causes_.size() == 1) return text + causes_.front().first;
  for (size_t i = 0; i < causes_.size(); ++i) {
    if (i > 0) text += "; ";
    text += causes_[i].first + " (" + Counted(causes_[i].second) + ")";
  }
  return text;
}

std::string Counted(uint64_t count) {
  std::string digits = std::to_string(count);
  // Works from the right: "1234567" gets a comma at 4, then at 1, and becomes "1,234,567"; three
  // digits or fewer stay as they are.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace btdx::cli
