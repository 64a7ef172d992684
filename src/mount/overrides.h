// Which paths several sources provide, for the same sources in order as a
// mount takes them, without mounting: each provider in order and the one
// that is shown, by the rule of layered_tree.h (the last file where files
// meet, the first source's kind where a file and a folder meet) and under
// the path rules of the system that extraction writes on (on Windows,
// names that differ in case are one path). Prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_paths.h"
#include "format/name_rules.h"

namespace btdx::mount {

class SourceTree;

// What one source provides: its folders and files, each below a folder
// listed before it.
struct SourceListing {
  static constexpr uint32_t kTopFolder = UINT32_MAX;
  struct Item {
    uint32_t parent = kTopFolder;  // the item of its folder
    std::string_view name;         // its last level, valid while the listing is used
    bool folder = false;
    uint32_t entry = 0;  // an archive's file: its entry's position
  };
  std::vector<Item> items;

  // An item's path, levels joined by `separator`.
  std::string PathOf(uint32_t item, char separator) const;
};

// An archive's paths as extraction writes them; `paths` must outlive the listing.
SourceListing ListingOf(const format::EntryPaths& paths);
// A tree's folders and files; `tree` must outlive the listing, and the
// names its listings hand out must stay valid as long (an archive's, a
// folder's).
SourceListing ListingOf(const SourceTree& tree);

struct Override {
  struct Provider {
    uint32_t source = 0;  // its place in the order, from 0
    uint32_t item = 0;    // in its listing
    bool folder = false;
  };
  std::string path;  // as the first provider spells it, levels joined by the rules' separator
  std::vector<Provider> providers;  // in order
  size_t shown = 0;                 // which of them the tree shows
};

// Every path where a file meets a file or a folder of another source, in
// the byte order of their paths.
std::vector<Override> FindOverrides(const std::vector<SourceListing>& sources, const format::PathRules& rules);

}  // namespace btdx::mount
