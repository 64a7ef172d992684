#include "format/name_rules.h"

namespace btdx::format {

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

std::vector<std::string_view> NameLevels(std::string_view storedName) {
  std::vector<std::string_view> levels;
  ForEachNameLevel(storedName, [&](std::string_view level) {
    levels.push_back(level);
    return true;
  });
  return levels;
}

std::string_view LeafOf(std::string_view name) { return LeafOf(name, kExactPathRules); }

std::vector<std::string_view> NameLevels(std::string_view storedName, const PathRules& rules) {
  std::vector<std::string_view> levels;
  ForEachNameLevel(storedName, rules, [&](std::string_view level) {
    levels.push_back(level);
    return true;
  });
  return levels;
}

std::string_view LeafOf(std::string_view name, const PathRules& rules) {
  // Where every byte is a character of its own the last level is found
  // from the end: paths are built and listed by their leaves, a million a
  // mount.
  if (rules.characterBytes == nullptr) {
    const auto separator = [&](size_t at) { return name[at] == '\\' || name[at] == '/'; };
    size_t end = name.size();
    while (end > 0) {
      while (end > 0 && separator(end - 1)) --end;
      size_t start = end;
      while (start > 0 && !separator(start - 1)) --start;
      const std::string_view level = name.substr(start, end - start);
      if (!level.empty() && level != ".") return level;
      end = start;
    }
    return {};
  }
  std::string_view leaf;
  ForEachPathLevel(name, rules, [&](std::string_view level) {
    leaf = level;
    return true;
  });
  return leaf;
}

std::string SameNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = SameNameByte(c);
  return key;
}

int CompareSameName(std::string_view a, std::string_view b) {
  const auto byte = [](char c) { return static_cast<unsigned char>(SameNameByte(c)); };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (byte(a[i]) != byte(b[i])) return byte(a[i]) < byte(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void PathForm(std::string_view name, bool fold, std::string& form) {
  form.clear();
  ForEachPathLevel(name, [&](std::string_view level) {
    if (!form.empty()) form += '/';
    if (!fold) {
      form += level;
      return true;
    }
    for (char c : level) form += SameNameByte(c);
    return true;
  });
}

std::string_view FaultWords(NameFault fault) {
  switch (fault) {
    case NameFault::kNone: break;
    case NameFault::kLeavesFolder: return "it leads out of the folder";
    case NameFault::kNamesNothing: return "it names nothing";
    case NameFault::kNamesDrive: return "a level names a drive";
    case NameFault::kNamesStream: return "a level names a stream of a file (\"name:stream\")";
    case NameFault::kNamesDevice: return "a level names a device of the system";
  }
  return "it is sound";
}

std::string UnsafeReason(NameFault fault) { return "unsafe name: " + std::string(FaultWords(fault)); }

std::string_view PathRules::ExactLevel(std::string_view level, std::string&) { return level; }

NameFault PathRules::ParentLevelOnly(std::string_view level) {
  return level == ".." ? NameFault::kLeavesFolder : NameFault::kNone;
}

NameFault FaultOf(std::string_view name, const PathRules& rules) {
  bool anyLevel = false;
  NameFault first = NameFault::kNone;
  ForEachPathLevel(name, rules, [&](std::string_view level) {
    anyLevel = true;
    first = rules.levelFault(level);
    return first == NameFault::kNone;
  });
  if (first != NameFault::kNone) return first;
  return anyLevel ? NameFault::kNone : NameFault::kNamesNothing;
}

NameFault CheckName(std::string_view stored, std::string_view output, const PathRules& rules) {
  const NameFault fault = FaultOf(stored, rules);
  if (fault != NameFault::kNone || output == stored) return fault;
  return FaultOf(output, rules);
}

}  // namespace btdx::format
