#include "cli/extract_plan.h"

#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>

#include "format/entry_paths.h"
#include "format/name_rules.h"

namespace btdx::cli {
namespace {

// The levels of the path a name is written to, into `levels`: "." levels
// add nothing.
void OutputLevels(std::string_view outputName, std::vector<std::string_view>& levels) {
  levels.clear();
  format::ForEachNameLevel(outputName, [&](std::string_view level) {
    if (level != ".") levels.push_back(level);
    return true;
  });
}

// The key of a path: each level's key followed by "/". The key of a folder
// is therefore the start of the keys of everything below it.
void PathKey(std::span<const std::string_view> levels, const PathRules& rules, std::string& key) {
  key.clear();
  for (std::string_view level : levels) {
    rules.appendSameNameKey(key, level);
    key += '/';
  }
}

// A copy of `text` that lives as long as `arena`.
std::string_view Keep(std::string_view text, std::pmr::memory_resource& arena) {
  char* kept = static_cast<char*>(arena.allocate(text.size(), 1));
  return {kept, static_cast<size_t>(text.copy(kept, text.size()))};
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

// Both forms of the name must be safe; most names are written as stored.
bool IsUnsafe(const NamedEntry& entry) {
  return format::CheckName(entry.storedName, entry.outputName) != format::NameFault::kNone;
}

class FolderSet {
 public:
  FolderSet(std::vector<ExtractPlan::Folder>& folders, const PathRules& rules)
      : folders_(folders), rules_(rules) {
    folders_.push_back({0, {}, {}});
  }

  // The folder that holds the file with these levels and this path key,
  // made with its parents when new. The key must outlive the set.
  uint32_t FolderOf(std::span<const std::string_view> levels, std::string_view fileKey) {
    // The key of each level ends at the next "/" of the file's key.
    size_t folderKeyEnd = 0;
    for (size_t i = 0; i + 1 < levels.size(); ++i) folderKeyEnd = fileKey.find('/', folderKeyEnd) + 1;
    // Files come mostly folder by folder: the one before usually tells.
    const std::string_view folderKey = fileKey.substr(0, folderKeyEnd);
    if (folderKey == lastKey_) return lastFolder_;
    uint32_t folder = 0;
    size_t keyEnd = 0;
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
      keyEnd = fileKey.find('/', keyEnd) + 1;
      const auto [found, isNew] =
          ids_.try_emplace(fileKey.substr(0, keyEnd), static_cast<uint32_t>(folders_.size()));
      if (isNew) {
        std::string path = folder == 0 ? std::string(levels[i])
                                       : folders_[folder].path + rules_.separator + std::string(levels[i]);
        folders_.push_back({folder, levels[i], std::move(path)});
        ++folders_[folder].users;
      }
      folder = found->second;
    }
    lastKey_ = folderKey;
    lastFolder_ = folder;
    return folder;
  }

  bool IsFolder(std::string_view pathKey) const { return ids_.contains(pathKey); }

 private:
  std::vector<ExtractPlan::Folder>& folders_;
  const PathRules& rules_;
  // By path key: views of the keys of the files that need the folder.
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::string_view lastKey_;
  uint32_t lastFolder_ = 0;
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
  // The last picked entry of each output path, by path key. The keys and
  // the map's nodes come from one arena, freed at once when planning ends.
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::unordered_map<std::string_view, size_t> writerOf(&arena);
  writerOf.reserve(entries.size());
  std::vector<std::string_view> keyOf(entries.size());
  // The levels and key of the entry at hand, kept from one to the next so
  // that most entries allocate nothing for them.
  std::vector<std::string_view> levels;
  std::string key;
  for (size_t i = 0; i < entries.size(); ++i) {
    const NamedEntry& entry = entries[i];
    if (!Picked(entry.outputName, patterns, patternUsed)) continue;
    OutputLevels(entry.outputName, levels);
    if (levels.empty() || IsUnsafe(entry)) {
      plan.fates[i] = EntryFate::kUnsafe;
      continue;
    }
    PathKey(levels, rules, key);
    auto writer = writerOf.find(key);
    if (writer == writerOf.end()) {
      writer = writerOf.emplace(Keep(key, arena), i).first;
    } else {
      plan.fates[writer->second] = EntryFate::kSuperseded;
      writer->second = i;
    }
    plan.fates[i] = EntryFate::kWrite;
    keyOf[i] = writer->first;
  }
  // The folders that the files written need; then a file cannot stand where
  // a folder must: the folder wins, whatever the order of the records, so
  // the outcome does not hang on which is written first.
  FolderSet folders(plan.folders, rules);
  plan.tasks.reserve(writerOf.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plan.fates[i] != EntryFate::kWrite) continue;
    OutputLevels(entries[i].outputName, levels);
    plan.tasks.push_back(
        {static_cast<uint32_t>(i), folders.FolderOf(levels, keyOf[i]), levels.back()});
  }
  std::erase_if(plan.tasks, [&](const ExtractPlan::Task& task) {
    if (!folders.IsFolder(keyOf[task.entry])) return false;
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
