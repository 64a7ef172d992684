#include "format/name_rules.h"

#include "platform/file.h"

namespace btdx::format {

std::vector<std::string_view> NameLevels(std::string_view storedName) {
  std::vector<std::string_view> levels;
  ForEachNameLevel(storedName, [&](std::string_view level) {
    levels.push_back(level);
    return true;
  });
  return levels;
}

bool IsUnsafeName(std::string_view storedName) {
  bool anyLevel = false;
  const bool allSafe = ForEachNameLevel(storedName, [&](std::string_view level) {
    anyLevel = true;
    return !platform::IsEscapingPathLevel(level);
  });
  return !allSafe || !anyLevel;
}

}  // namespace btdx::format
