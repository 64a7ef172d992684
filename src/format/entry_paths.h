// The one rule of what the stored names of an archive mean together as
// paths below an output folder, for every command that reads names as
// paths (verify, cat, extract, mount): which entries are safe, and, where
// several names meet at one path, which entry owns it. The rules of one
// name (its levels, its faults, the system's rules) are name_rules.h's.
//
// A path's levels are the name's levels with "\" and "/" alike, empty and
// "." levels dropped. A name is unsafe when a level leads out of the folder
// ("..", and where the system's rules read them so, drive, stream and
// device forms) or when no level is left. With a decoded form, both forms
// must be safe. Among the entries of one path the later record owns it; a
// file cannot stand where other entries need a folder, whatever the order
// of the records. All of it is decided before anything is written, so that
// no outcome hangs on the order in which work is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/entry_names.h"
#include "format/id_table.h"
#include "format/name_rules.h"

namespace btdx::format {

class EntryPaths {
 public:
  enum class Fate : uint8_t {
    kNotPicked,       // left out by the caller
    kUnsafe,          // see fault()
    kSuperseded,      // a later picked entry has the same path
    kFolderInTheWay,  // other picked entries need a folder at its path
    kOwner,           // the one entry that stands at its path
  };
  // 16 bytes a folder: its level is found in the name of the first entry
  // that needs it (FolderLevel), not kept beside it.
  struct Folder {
    uint32_t parent;     // 0 for a level directly below the output folder
    uint32_t users = 0;  // files owned directly in it, and folders directly below it
    uint32_t entry = 0;  // the first entry that needs it
    uint32_t levelAt = 0;  // where its level starts in that entry's name
  };
  struct File {
    uint32_t entry;   // position of the owner
    uint32_t folder;  // where it stands
  };

  // Decides the path of every entry of `names` that `picked` accepts (all
  // when `picked` is empty), under `rules` (the system's where the entries
  // are written). `names` must outlive the paths.
  EntryPaths(const EntryNames& names, const std::vector<bool>& picked, const PathRules& rules);
  EntryPaths(const EntryNames& names, const PathRules& rules) : EntryPaths(names, {}, rules) {}

  Fate fate(uint32_t entry) const { return fates_[entry]; }
  // Why an entry whose fate is kUnsafe is (UnsafeReason has its words).
  NameFault fault(uint32_t entry) const { return CheckName(names_.stored(entry), names_.output(entry), rules_); }
  // folders()[0] is the output folder; a parent always comes before its child.
  const std::vector<Folder>& folders() const { return folders_; }
  // The files that stand in the tree, in record order.
  const std::vector<File>& files() const { return files_; }

  // The last level of the entry's path, as it is written.
  std::string_view LeafOf(uint32_t entry) const;
  // A folder's level, as the first entry that needs it spells it; empty
  // for the output folder.
  std::string_view FolderLevel(uint32_t folder) const;
  // A folder's path, or a file's, relative to the output folder, levels
  // joined by the rules' separator. Built only when asked (for messages).
  std::string FolderPath(uint32_t folder) const;
  std::string FilePath(const File& file) const;

  // The entry that owns the path an entry is superseded at (the entry itself
  // when it owns its path); nothing for entries not in the tree.
  std::optional<uint32_t> OwnerOf(uint32_t entry) const;
  // The folder below `parent` whose level is `level`, and the entry that
  // owns the file there (its fate may be kFolderInTheWay). Safe from
  // several threads at once.
  std::optional<uint32_t> ChildFolder(uint32_t parent, std::string_view level) const;
  std::optional<uint32_t> FileIn(uint32_t folder, std::string_view level) const;

  // Gives back the memory of the lookups above when the caller needs only
  // fates, folders and files.
  void ReleaseLookups();

 private:
  // The folder of the entry placed last, and the bytes of its name that
  // lead to it (those before its last level).
  struct LastPlaced {
    bool placed = false;
    std::string_view folders;
    uint32_t folder = 0;
  };
  void Place(uint32_t entry, LastPlaced& last);
  uint32_t FolderFor(uint32_t entry, std::string_view level, uint32_t parent);
  // The tables' hash of a (parent, level) key: keyed for this process, so
  // that names cannot be chosen to crowd one part of a table.
  uint64_t Hash(uint32_t parent, std::string_view level) const;
  // How the key of a folder (of a file) held orders against (parent, level).
  int CompareFolder(uint32_t held, uint32_t parent, std::string_view level) const;
  int CompareFile(uint32_t held, uint32_t folder, std::string_view level) const;
  int CompareLevels(std::string_view a, std::string_view b) const;
  auto FolderKeys() const;
  auto FileKeys() const;
  void CountUsers();

  const EntryNames& names_;
  const PathRules rules_;
  std::vector<Fate> fates_;
  // The folder of each entry placed in the tree (owners and superseded).
  std::vector<uint32_t> folderOf_;
  std::vector<Folder> folders_;
  std::vector<File> files_;
  IdTable folderIds_;  // folders by (parent, level key)
  // Whether a folder has folders below it: most do not, and asking the
  // table for a child folder of one of those is a wasted search.
  std::vector<bool> holdsFolders_;
  IdTable fileIds_;    // owners by (folder, leaf key)
};

}  // namespace btdx::format
