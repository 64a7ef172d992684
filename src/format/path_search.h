// One path of an archive's tree found by reading every name, without
// building the paths of all of them (entry_paths.h): what a tree can
// answer at once while its paths are still being built. Each answer is the
// one EntryPaths gives with every entry picked: the later record owns a
// path, a file cannot stand where other entries need a folder, unsafe
// names stand nowhere. Each question reads every name once, so it is for
// the few questions asked before the paths are built.
//
// A folder is named as EntryPaths names it: by the first entry whose path
// needs it and where its level starts in that entry's name (Folder::entry
// and Folder::levelAt), so that both give a folder the same name.
//
// Nothing is kept between questions: safe from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_names.h"
#include "format/name_rules.h"

namespace btdx::format {

class PathSearch {
 public:
  struct FolderName {
    uint32_t entry = 0;
    uint32_t levelAt = 0;
    bool operator==(const FolderName&) const = default;
  };
  // What stands at one path: a folder, a file (its owner), or nothing.
  struct Found {
    std::optional<FolderName> folder;
    std::optional<uint32_t> file;
  };

  // `names` must outlive the search.
  PathSearch(const EntryNames& names, const PathRules& rules) : names_(names), rules_(rules) {}

  // What stands at `level` in `parent` (nothing for the output folder);
  // nothing at all when `parent` does not name a folder.
  Found Child(const std::optional<FolderName>& parent, std::string_view level) const;
  // Whether `folder` names a folder of the tree.
  bool IsFolder(const FolderName& folder) const;
  // Whether `entry` owns a file of the tree.
  bool IsOwner(uint32_t entry) const;

 private:
  // How far a name's path goes along the levels of `keys`: how many of
  // them it matches from the first, and whether it has a level after those
  // (one that differs, or one below them all).
  struct Along {
    size_t matched = 0;
    bool more = false;
    uint32_t lastAt = 0;  // where the last matched level starts in the name
  };
  Along Follow(uint32_t entry, const std::vector<std::string>& keys) const;
  bool Safe(uint32_t entry) const;
  // The keys of the levels of `folder`'s path, or nothing when it does not
  // name a non-last level of a safe name.
  std::optional<std::vector<std::string>> FolderKeys(const FolderName& folder) const;
  // The keys of the levels of `entry`'s path.
  std::vector<std::string> PathKeys(uint32_t entry) const;

  const EntryNames& names_;
  const PathRules rules_;
};

}  // namespace btdx::format
