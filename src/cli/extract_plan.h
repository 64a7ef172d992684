// What an extraction will do, decided before anything is written: which
// entries are picked, which of them are refused, which single entry writes
// each output path, and the folders that the written files need. Deciding
// it all first makes the result the same however many workers carry it out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/name_pattern.h"

namespace btdx::cli {

struct NamedEntry {
  std::string_view storedName;
  // The name as it goes to disk: decoded from a code page, or the stored
  // bytes themselves.
  std::string_view outputName;
};

enum class EntryFate : uint8_t {
  kNotPicked,       // no pattern matches it
  kUnsafe,          // its name leads out of the output folder, or names nothing in it
  kSuperseded,      // a later picked entry has the same output path: the later record wins
  kFolderInTheWay,  // other picked entries need a folder at its path
  kWrite,
};

// How the system compares level names, and how it joins them into a path.
struct PathRules {
  // Appends a level's key to a path key: levels the system takes for the
  // same name give the same key.
  void (*appendSameNameKey)(std::string& key, std::string_view level);
  char separator;
};

struct ExtractPlan {
  struct Folder {
    uint32_t parent;         // 0 for a level directly below the output folder
    std::string_view level;  // empty for the output folder itself
    std::string path;        // relative to the output folder
    // The files written directly into it and the folders directly below it.
    uint32_t users = 0;
  };
  struct Task {
    uint32_t entry;  // position in the entries planned, counted from 0
    uint32_t folder;
    std::string_view leaf;
  };

  std::vector<EntryFate> fates;  // one per entry
  std::vector<Folder> folders;   // folders[0] is the output folder; parents come first
  std::vector<Task> tasks;       // in record order
  std::vector<std::string> unmatchedPatterns;

  // The task's path relative to the output folder.
  std::string PathOf(const Task& task, char separator) const;
};

// Without patterns every entry is picked. The plan views the names of
// `entries`, which must outlive it.
ExtractPlan PlanExtraction(std::span<const NamedEntry> entries,
                           std::span<const NamePattern> patterns, const PathRules& rules);

}  // namespace btdx::cli
