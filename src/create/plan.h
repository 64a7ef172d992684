// What goes into an archive, decided before a byte is written: the entries
// in record order with their stored names, each a file of the tree or an
// entry carried over from an archive being rewritten.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "create/input_tree.h"
#include "create/observer.h"
#include "format/archive.h"
#include "format/archive_writer.h"

namespace btdx::create {

// The bytes of the names that a plan's entries view, in blocks that never
// move: the views stay good when the plan moves. A tree of a million files
// costs its names and no string of its own for each.
class PlanNames {
 public:
  // A view of a copy of `bytes`, good while this holds them.
  std::string_view Add(std::string_view bytes);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the room left in the block of small names
  size_t room_ = 0;
};

struct PlanEntry {
  TreeFile path;                // a file of the tree, as the walk found it; empty when carried
  std::string_view storedName;  // as the name table holds it, levels joined by "\"
  uint64_t size = 0;            // of the file when planned
  // The old archive's record this entry takes the place of: its bytes that
  // btdx does not read are kept. For a carried entry, also its data.
  std::optional<uint32_t> oldRecord;
  bool carried = false;    // the old entry's data, copied as it is stored

  bool fromFile() const { return !carried; }
};

struct Plan {
  uint32_t version = format::kNewArchiveVersion;  // header bytes 4-7
  std::vector<PlanEntry> entries;
  PlanNames names;  // what the entries' names view
};

// One level of a name as the code page holds it, or nothing when it cannot.
using LevelEncoder = std::function<std::optional<std::string>(std::string_view level)>;

struct CollectOptions {
  LevelEncoder encode;
  // Separators in the paths given besides "/" (Windows: "\").
  bool backslashSeparates = false;
  // The archive being written, when a file already stands there: never stored.
  std::optional<Node> archive;
  // Threads that list folders ahead of the walk, besides the caller's.
  unsigned listingHelpers = 0;
};

struct FileList {
  // In create's order, each stored name once. Gathered without the room
  // that a growing vector leaves unused or holds twice while it moves.
  std::deque<PlanEntry> files;
  PlanNames names;        // what the files' names view
  bool refused = false;   // some file cannot go in (the observer was told)
};

// The files that `paths` (relative to the tree's top) stand for, in the
// order given, the files below a folder in the byte order of their stored
// names; a file named twice comes once, where first met. Refuses (through
// the observer) paths that leave the top or name nothing, files of 4 GiB or
// more, names that the code page cannot hold or longer than 65,535 bytes,
// stored names that the path rule of the readers finds unsafe, names equal
// to an earlier one without regard to ASCII case and, where "\" is no
// separator of the system, names that hold one (a reader takes it for one).
// Links to folders, special files and paths with a link to a folder on the
// way are passed over, with a notice.
FileList CollectFiles(const std::vector<std::string>& paths, const InputTree& tree,
                      const CollectOptions& options, Observer& observer);

// The key under which two stored names are the same entry: ASCII case and
// "/", "\" alike.
std::string SameEntryKey(std::string_view storedName);

// A new archive of these files.
Plan PlanCreate(FileList files);

// `archive` with these files: an entry whose name is one of theirs (by
// SameEntryKey) takes its data in its own record, the others are carried
// over, the new names come after the last record. An error when an entry
// carried over is damaged.
format::Result<Plan> PlanUpdate(const format::Archive& archive, FileList files);

// `archive` without the entries that `remove` picks. An error when an entry
// carried over is damaged.
format::Result<Plan> PlanDelete(const format::Archive& archive,
                                const std::function<bool(const format::Entry&)>& remove);

}  // namespace btdx::create
