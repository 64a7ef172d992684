// Which paths several sources provide, for the same sources in order as a
// mount takes them, without mounting: each provider in order and the one
// that is shown, by the rule of layered_tree.h (the last file where files
// meet, the first source's kind where a file and a folder meet) and under
// the path rules of the system that extraction writes on (on Windows,
// names that differ in case are one path). Each source's names are
// compared in their own form, as extraction would write them: on Windows an
// archive's stored bytes are read in the system code page, or decoded by
// --names, and a folder's names are the system's own, so that an entry and
// a loose file that extraction writes to one file are one path there.
// Prints nothing.
#pragma once

#include <cstdint>
#include <functional>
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
  // How the system reads its names: an archive's as its decoder gives them,
  // a folder's as the system gave them (UTF-8 where it names files in
  // UTF-16, the bytes as they are elsewhere, where the form changes nothing).
  format::NameForm form = format::NameForm::kUtf8;

  // An item's path, levels joined by `separator`.
  std::string PathOf(uint32_t item, char separator) const;
};

// An archive's paths as extraction writes them, its names in `form`;
// `paths` must outlive the listing.
SourceListing ListingOf(const format::EntryPaths& paths, format::NameForm form);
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
  std::string path;  // as the first provider spells it, each level spelled, joined by the rules' separator
  std::vector<Provider> providers;  // in order
  size_t shown = 0;                 // which of them the tree shows
};

// The path rules of the system for names in one form (extract::SystemPathRules).
using RulesOf = std::function<format::PathRules(format::NameForm)>;
// One level as the path shows it, from a name in the form given: where the
// system names files in UTF-16, the UTF-8 of the name it writes, so that
// the levels of one path, given by sources of different forms, are in one.
using Spelling = std::function<std::string(std::string_view level, format::NameForm form)>;

// Every path where a file meets a file or a folder of another source, in
// the byte order of their paths. Each source's levels are compared by the
// key of `rulesOf(its form)`: the keys of every form must be comparable
// (as the system's are: its folded UTF-16 names). Levels are joined by the
// separator of the first source's rules; without `spelling`, a level is
// shown as the source names it.
std::vector<Override> FindOverrides(const std::vector<SourceListing>& sources, const RulesOf& rulesOf,
                                    const Spelling& spelling = {});
// Every source under the same rules, levels shown as they are named.
std::vector<Override> FindOverrides(const std::vector<SourceListing>& sources, const format::PathRules& rules);

}  // namespace btdx::mount
