#include "format/name_rules.h"

#include "platform/file.h"

namespace btdx::format {

std::vector<std::string_view> NameLevels(std::string_view storedName) {
  std::vector<std::string_view> levels;
  size_t start = 0;
  while (start <= storedName.size()) {
    size_t end = storedName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = storedName.size();
    if (end > start) levels.push_back(storedName.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

bool IsUnsafeName(std::string_view storedName) {
  const std::vector<std::string_view> levels = NameLevels(storedName);
  if (levels.empty()) return true;
  for (std::string_view level : levels) {
    if (platform::IsEscapingPathLevel(level)) return true;
  }
  return false;
}

}  // namespace btdx::format
