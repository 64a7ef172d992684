// The levels of a stored name as its bytes separate them. Whether a name
// is safe and which path it means is the path rule's (entry_paths.h).
#pragma once

#include <string_view>
#include <vector>

namespace btdx::format {

// Calls `visit(level)` for each level of a stored name, in order, without
// copying or allocating: "\" and "/" both separate levels, and empty levels
// (doubled, leading or trailing separators) are passed over. Stops early
// when `visit` returns false; returns whether it went to the end.
template <typename Visit>
bool ForEachNameLevel(std::string_view storedName, Visit&& visit) {
  // A plain scan: find_first_of would search the set of separators once
  // for every character.
  size_t start = 0;
  while (start <= storedName.size()) {
    size_t end = start;
    while (end < storedName.size() && storedName[end] != '\\' && storedName[end] != '/') ++end;
    if (end > start && !visit(storedName.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The levels of a stored name, as ForEachNameLevel meets them.
std::vector<std::string_view> NameLevels(std::string_view storedName);

}  // namespace btdx::format
