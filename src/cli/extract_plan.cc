#include "cli/extract_plan.h"

#include <unordered_map>

#include "format/name_rules.h"

namespace btdx::cli {
namespace {

// The levels of the path a name is written to: "." levels add nothing.
std::vector<std::string_view> OutputLevels(std::string_view outputName) {
  std::vector<std::string_view> levels = format::NameLevels(outputName);
  std::erase(levels, std::string_view("."));
  return levels;
}

std::string PathKey(std::span<const std::string_view> levels, const PathRules& rules) {
  std::string key;
  for (std::string_view level : levels) {
    key += rules.sameNameKey(level);
    key += '/';
  }
  return key;
}

bool Picked(std::string_view name, std::span<const NamePattern> patterns,
            std::vector<bool>& patternUsed) {
  if (patterns.empty()) return true;
  bool picked = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i].Matches(name)) picked = patternUsed[i] = true;
  }
  return picked;
}

class FolderSet {
 public:
  FolderSet(std::vector<ExtractPlan::Folder>& folders, const PathRules& rules)
      : folders_(folders), rules_(rules) {
    folders_.push_back({0, {}, {}});
  }

  // The folder that holds a file with these levels, made with its parents
  // when new.
  uint32_t FolderOf(std::span<const std::string_view> levels) {
    uint32_t folder = 0;
    std::string key;
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
      key += rules_.sameNameKey(levels[i]);
      key += '/';
      const auto [found, isNew] = ids_.try_emplace(key, static_cast<uint32_t>(folders_.size()));
      if (isNew) {
        std::string path = folder == 0 ? std::string(levels[i])
                                       : folders_[folder].path + rules_.separator + std::string(levels[i]);
        folders_.push_back({folder, levels[i], std::move(path)});
        ++folders_[folder].users;
      }
      folder = found->second;
    }
    return folder;
  }

  bool IsFolder(const std::string& pathKey) const { return ids_.contains(pathKey); }

 private:
  std::vector<ExtractPlan::Folder>& folders_;
  const PathRules& rules_;
  std::unordered_map<std::string, uint32_t> ids_;  // by path key
};

}  // namespace

std::string ExtractPlan::PathOf(const Task& task, char separator) const {
  if (task.folder == 0) return std::string(task.leaf);
  return folders[task.folder].path + separator + std::string(task.leaf);
}

ExtractPlan PlanExtraction(std::span<const NamedEntry> entries,
                           std::span<const NamePattern> patterns, const PathRules& rules) {
  ExtractPlan plan;
  plan.fates.assign(entries.size(), EntryFate::kNotPicked);
  std::vector<bool> patternUsed(patterns.size(), false);
  // The last picked entry of each output path.
  std::unordered_map<std::string, size_t> writerOf;
  for (size_t i = 0; i < entries.size(); ++i) {
    const NamedEntry& entry = entries[i];
    if (!Picked(entry.outputName, patterns, patternUsed)) continue;
    const std::vector<std::string_view> levels = OutputLevels(entry.outputName);
    if (levels.empty() || format::IsUnsafeName(entry.storedName) ||
        format::IsUnsafeName(entry.outputName)) {
      plan.fates[i] = EntryFate::kUnsafe;
      continue;
    }
    plan.fates[i] = EntryFate::kWrite;
    writerOf[PathKey(levels, rules)] = i;
  }
  FolderSet folders(plan.folders, rules);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plan.fates[i] != EntryFate::kWrite) continue;
    const std::vector<std::string_view> levels = OutputLevels(entries[i].outputName);
    if (writerOf[PathKey(levels, rules)] != i) {
      plan.fates[i] = EntryFate::kSuperseded;
      continue;
    }
    folders.FolderOf(levels);
  }
  // A file cannot stand where a folder must: the folder wins, whatever the
  // order of the records, so the outcome does not hang on which is written
  // first.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plan.fates[i] != EntryFate::kWrite) continue;
    const std::vector<std::string_view> levels = OutputLevels(entries[i].outputName);
    if (folders.IsFolder(PathKey(levels, rules))) {
      plan.fates[i] = EntryFate::kFolderInTheWay;
      continue;
    }
    const uint32_t folder = folders.FolderOf(levels);
    ++plan.folders[folder].users;
    plan.tasks.push_back({static_cast<uint32_t>(i), folder, levels.back()});
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!patternUsed[i]) plan.unmatchedPatterns.push_back(patterns[i].text());
  }
  return plan;
}

}  // namespace btdx::cli
