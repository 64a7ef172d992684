#include "cli/extract_plan.h"

#include <algorithm>
#include <functional>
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

  bool IsFolder(std::string_view pathKey) const { return ids_.contains(pathKey); }

 private:
  std::vector<ExtractPlan::Folder>& folders_;
  const PathRules& rules_;
  // By path key; looked up by views too.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, uint32_t, KeyHash, std::equal_to<>> ids_;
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
  // The last picked entry of each output path, by path key; each writer
  // points to its key, which the map holds for the whole planning.
  std::unordered_map<std::string, size_t> writerOf;
  writerOf.reserve(entries.size());
  std::vector<const std::string*> keyOf(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const NamedEntry& entry = entries[i];
    if (!Picked(entry.outputName, patterns, patternUsed)) continue;
    const std::vector<std::string_view> levels = OutputLevels(entry.outputName);
    if (levels.empty() || format::IsUnsafeName(entry.storedName) ||
        format::IsUnsafeName(entry.outputName)) {
      plan.fates[i] = EntryFate::kUnsafe;
      continue;
    }
    const auto [writer, isNew] = writerOf.try_emplace(PathKey(levels, rules), i);
    if (!isNew) {
      plan.fates[writer->second] = EntryFate::kSuperseded;
      writer->second = i;
    }
    plan.fates[i] = EntryFate::kWrite;
    keyOf[i] = &writer->first;
  }
  // The folders that the files written need; then a file cannot stand where
  // a folder must: the folder wins, whatever the order of the records, so
  // the outcome does not hang on which is written first.
  FolderSet folders(plan.folders, rules);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plan.fates[i] != EntryFate::kWrite) continue;
    const std::vector<std::string_view> levels = OutputLevels(entries[i].outputName);
    plan.tasks.push_back({static_cast<uint32_t>(i), folders.FolderOf(levels), levels.back()});
  }
  std::erase_if(plan.tasks, [&](const ExtractPlan::Task& task) {
    if (!folders.IsFolder(*keyOf[task.entry])) return false;
    plan.fates[task.entry] = EntryFate::kFolderInTheWay;
    return true;
  });
  for (const ExtractPlan::Task& task : plan.tasks) ++plan.folders[task.folder].users;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!patternUsed[i]) plan.unmatchedPatterns.push_back(patterns[i].text());
  }
  return plan;
}

}  // namespace btdx::cli
