#include "format/entry_lookup.h"

#include <unordered_map>

#include "format/keyed_hash.h"
#include "format/name_pattern.h"

namespace btdx::format {

std::vector<std::optional<uint32_t>> FindEntries(const EntryNames& names, std::span<const std::string> asked) {
  struct Match {
    std::optional<uint32_t> exact, folded;
  };
  std::vector<Match> matches(asked.size());
  // Keyed: the names asked for may come from the archive itself.
  std::unordered_map<std::string, std::vector<size_t>, KeyedStringHash> askedByForm;
  std::string form;
  for (size_t i = 0; i < asked.size(); ++i) {
    PathForm(asked[i], true, form);
    askedByForm[form].push_back(i);
  }
  std::string exact;
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    PathForm(names.output(entry), true, form);
    const auto found = askedByForm.find(form);
    if (found == askedByForm.end()) continue;
    PathForm(names.output(entry), false, exact);
    for (const size_t i : found->second) {
      matches[i].folded = entry;
      PathForm(asked[i], false, form);
      if (form == exact) matches[i].exact = entry;
    }
  }
  std::vector<std::optional<uint32_t>> entries;
  entries.reserve(matches.size());
  for (const Match& match : matches) entries.push_back(match.exact ? match.exact : match.folded);
  return entries;
}

bool NamesAFolder(const EntryNames& names, std::string_view asked) {
  std::string folder;
  PathForm(asked, true, folder);
  if (folder.empty()) return false;
  folder += '/';
  std::string form;
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    PathForm(names.output(entry), true, form);
    if (form.starts_with(folder)) return true;
  }
  return false;
}

void LookUpEntries(const EntryNames& names, const EntryPaths& paths, std::span<const std::string> asked,
                   const std::function<bool(const LookupStep&)>& step) {
  using Kind = LookupStep::Kind;
  const std::vector<std::optional<uint32_t>> found = FindEntries(names, asked);
  // The entry that extracting would leave at the path of entry `at`, or why
  // none is.
  const auto resolve = [&](size_t i, uint32_t at) -> LookupStep {
    const std::optional<uint32_t> owner = paths.OwnerOf(at);
    if (!owner) return {Kind::kRefused, i, at, UnsafeReason(paths.fault(at))};
    if (paths.fate(*owner) == EntryPaths::Fate::kFolderInTheWay) {
      return {Kind::kRefused, i, *owner, std::string(kFolderInTheWayReason)};
    }
    return {Kind::kEntry, i, *owner, {}};
  };
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) {
      if (!step(resolve(i, *found[i]))) return;
      continue;
    }
    if (asked[i].find_first_of("*?[") == std::string::npos) {
      if (!step({NamesAFolder(names, asked[i]) ? Kind::kFolder : Kind::kNotFound, i, 0, {}})) return;
      continue;
    }
    const NamePattern pattern(asked[i]);
    bool matched = false;
    for (uint32_t at = 0; at < names.count(); ++at) {
      if (!pattern.Matches(names.output(at))) continue;
      matched = true;
      // A later record of the path is written in its stead.
      const std::optional<uint32_t> owner = paths.OwnerOf(at);
      if ((!owner || *owner == at) && !step(resolve(i, at))) return;
    }
    if (!matched && !step({Kind::kNoMatch, i, 0, {}})) return;
  }
}

}  // namespace btdx::format
