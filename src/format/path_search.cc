#include "format/path_search.h"

namespace btdx::format {

PathSearch::Along PathSearch::Follow(uint32_t entry, const std::vector<std::string>& keys) const {
  const std::string_view name = names_.output(entry);
  Along along;
  std::string scratch;
  ForEachPathLevel(name, rules_, [&](std::string_view level) {
    if (along.matched == keys.size()) {
      along.more = true;
      return false;
    }
    if (rules_.levelKey(level, scratch) != keys[along.matched]) {
      along.more = true;
      return false;
    }
    along.lastAt = static_cast<uint32_t>(level.data() - name.data());
    ++along.matched;
    return true;
  });
  return along;
}

bool PathSearch::Safe(uint32_t entry) const {
  return CheckName(names_.stored(entry), names_.output(entry), rules_) == NameFault::kNone;
}

std::optional<std::vector<std::string>> PathSearch::FolderKeys(const FolderName& folder) const {
  if (folder.entry >= names_.count() || !Safe(folder.entry)) return std::nullopt;
  const std::string_view name = names_.output(folder.entry);
  std::vector<std::string> keys;
  std::string scratch;
  bool reached = false;
  // The folder's level must be found, and a level must follow it.
  const bool toTheEnd = ForEachPathLevel(name, rules_, [&](std::string_view level) {
    if (reached) return false;
    keys.emplace_back(rules_.levelKey(level, scratch));
    reached = static_cast<size_t>(level.data() - name.data()) == folder.levelAt;
    return true;
  });
  if (!reached || toTheEnd) return std::nullopt;
  return keys;
}

std::vector<std::string> PathSearch::PathKeys(uint32_t entry) const {
  std::vector<std::string> keys;
  std::string scratch;
  ForEachPathLevel(names_.output(entry), rules_, [&](std::string_view level) {
    keys.emplace_back(rules_.levelKey(level, scratch));
    return true;
  });
  return keys;
}

PathSearch::Found PathSearch::Child(const std::optional<FolderName>& parent, std::string_view level) const {
  std::vector<std::string> keys;
  if (parent) {
    std::optional<std::vector<std::string>> above = FolderKeys(*parent);
    if (!above) return {};
    keys = std::move(*above);
  }
  const size_t depth = keys.size();
  std::string scratch;
  keys.emplace_back(rules_.levelKey(level, scratch));
  Found found;
  const uint32_t count = names_.count();
  for (uint32_t entry = 0; entry < count; ++entry) {
    const Along along = Follow(entry, keys);
    // Only entries whose paths lead through `parent` matter.
    if (along.matched < depth || (along.matched == depth && !along.more)) continue;
    // An earlier entry that needs the parent names the folder, not `parent`.
    if (parent && entry < parent->entry && Safe(entry)) return {};
    if (along.matched < keys.size()) continue;
    if (along.more) {
      if (!found.folder && Safe(entry)) found.folder = FolderName{entry, along.lastAt};
    } else if (Safe(entry)) {
      found.file = entry;  // the later record wins
    }
  }
  // A file cannot stand where a folder must.
  if (found.folder) found.file.reset();
  return found;
}

bool PathSearch::IsFolder(const FolderName& folder) const {
  const std::optional<std::vector<std::string>> keys = FolderKeys(folder);
  if (!keys) return false;
  for (uint32_t entry = 0; entry < folder.entry; ++entry) {
    const Along along = Follow(entry, *keys);
    if (along.matched == keys->size() && along.more && Safe(entry)) return false;
  }
  return true;
}

bool PathSearch::IsOwner(uint32_t entry) const {
  if (entry >= names_.count() || !Safe(entry)) return false;
  const std::vector<std::string> keys = PathKeys(entry);
  const uint32_t count = names_.count();
  for (uint32_t other = 0; other < count; ++other) {
    if (other == entry) continue;
    const Along along = Follow(other, keys);
    if (along.matched != keys.size()) continue;
    // A folder in the way, or a later record at the same path.
    if ((along.more || other > entry) && Safe(other)) return false;
  }
  return true;
}

}  // namespace btdx::format
