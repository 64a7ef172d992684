// Finding entries by the paths a user asks for, by the rule that extract
// writes them by: for each asked path, the entry that extracting would
// leave there. A path matches an entry's path exactly, else without regard
// to ASCII case ("/" and "\" alike, "." levels dropped); among several, the
// later record. An asked name that is no entry's path but holds a wildcard
// picks the entries it matches, as extract picks them, each path once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_names.h"
#include "format/entry_paths.h"

namespace btdx::format {

// What looking up one asked name found: one step per entry it leads to, or
// one step that says why it leads to none.
struct LookupStep {
  enum class Kind : uint8_t {
    kEntry,     // `entry` owns the path: its bytes are the ones asked for
    kRefused,   // `entry` cannot be written at its path; `reason` says why
    kFolder,    // the name is no entry's path, but entries lie below it
    kNotFound,  // the name is no entry's path, and no wildcard
    kNoMatch,   // the name is a wildcard that picks no entry
  };
  Kind kind;
  size_t asked;        // the asked name's place in the list
  uint32_t entry = 0;  // kEntry, kRefused: the entry's position
  std::string reason;  // kRefused
};

// For each asked name, the entry whose path it names, if any.
std::vector<std::optional<uint32_t>> FindEntries(const EntryNames& names, std::span<const std::string> asked);

// Whether some entry's path lies below `asked`, taken as a folder.
bool NamesAFolder(const EntryNames& names, std::string_view asked);

// Tells `step` what each asked name leads to, in the order asked, and for
// a wildcard in record order. Stops when `step` returns false. `paths`
// must have decided every entry of `names` (none left out).
void LookUpEntries(const EntryNames& names, const EntryPaths& paths, std::span<const std::string> asked,
                   const std::function<bool(const LookupStep&)>& step);

}  // namespace btdx::format
