/*
 * Collects the levels ForEachNameLevel meets into a vector of views into the caller's bytes.
 */
#include "format/name_rules.h"

namespace btdx::format {

std::vector<std::string_view> NameLevels(std::string_view storedName) {
  std::vector<std::string_view> levels;
  ForEachNameLevel(storedName, [&](std::string_view level) {
    levels.push_back(level);
    return true;
  });
  return levels;
}

}  // namespace btdx::format
