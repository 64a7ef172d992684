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
#include "format/name_pattern.h"
#include "format/name_rules.h"

namespace btdx::create {

struct PlanEntry {
  TreeFile path;                // a file of the tree, as the walk found it; empty when carried
  std::string_view storedName;  // as the name table holds it, levels joined by "\"
  uint64_t size = 0;            // of the file when planned, below 4 GiB
  // The old archive's record this entry takes the place of: its bytes that
  // btdx does not read are kept. For a carried entry, also its data.
  std::optional<uint32_t> oldRecord;
  bool carried = false;    // the old entry's data, copied as it is stored
  bool store = false;      // a file kept as it is, not packed, whatever the settings

  bool fromFile() const { return !carried; }
};

// The entries of a plan, in order, read as PlanEntry values whose names
// view bytes held here. Each is kept in 40 bytes besides its names, which
// lie in blocks that never move, and a path that is its stored name with
// "/" for "\" is not kept twice: a tree of a million files costs its names
// and a few dozen bytes a file. Reading from several threads at once is
// safe; changing is not.
class PlanEntries {
 public:
  PlanEntries() = default;
  PlanEntries(PlanEntries&&) noexcept = default;
  PlanEntries& operator=(PlanEntries&&) noexcept = default;

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  PlanEntry operator[](size_t at) const;
  // Adds a copy of `entry`, its names copied too.
  void push_back(const PlanEntry& entry);
  // The entry at `at`, which takes the place of an old record, keeps that
  // record's data as it is stored instead of its file's bytes.
  void CarryOld(size_t at);

  class Iterator {
   public:
    Iterator(const PlanEntries& entries, size_t at) : entries_(&entries), at_(at) {}
    PlanEntry operator*() const { return (*entries_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const PlanEntries* entries_;
    size_t at_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

  // The entries from `from` on in the byte order of their stored names.
  void SortByStoredName(size_t from);
  // Goes through the entries from `from` on, in order, and keeps those for
  // which `drop(entry, position)` is false, at `position`: the entries
  // before it are the ones kept so far.
  template <typename Drop>
  void RemoveIf(size_t from, Drop&& drop) {
    size_t kept = from;
    for (size_t i = from; i < records_.size(); ++i) {
      if (drop((*this)[i], kept)) continue;
      records_[kept++] = records_[i];
    }
    records_.resize(kept);
  }

 private:
  struct Record {
    // The names: a 16-bit length and the stored name's bytes, then, unless
    // kPathIsStored, a 32-bit length and the path's.
    const char* names = nullptr;
    uint64_t device = 0, index = 0;
    uint32_t size = 0;
    uint32_t oldRecord = 0;
    uint8_t flags = 0;
  };
  static constexpr uint8_t kCarried = 1, kHasOldRecord = 2, kPathIsStored = 4, kStore = 8;

  static std::string_view StoredNameOf(const Record& record);
  char* Room(size_t bytes);

  // A deque: no room left unused past the last, none held twice while it
  // grows.
  std::deque<Record> records_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the room left in the block of small names
  size_t room_ = 0;
};

struct Plan {
  uint32_t version = format::kNewArchiveVersion;  // header bytes 4-7
  PlanEntries entries;
};

// One level of a name as the code page holds it, or nothing when it cannot.
using LevelEncoder = std::function<std::optional<std::string>(std::string_view level)>;

struct CollectOptions {
  LevelEncoder encode;
  // Separators in the paths given besides "/" (Windows: "\").
  bool backslashSeparates = false;
  // The rules of the systems that the archive's readers write on: a stored
  // name that they refuse is refused here.
  format::PathRules pathRules;
  // The archive being written, when a file already stands there: never stored.
  std::optional<Node> archive;
  // Threads that list folders ahead of the walk, besides the caller's.
  unsigned listingHelpers = 0;
  // Matched against a path relative to the top, its levels joined by "/":
  // a file or folder that one of `exclude` matches is left out, with all
  // below it, without a word; a file that one of `store` matches goes in
  // as it is, not packed.
  std::vector<format::NamePattern> exclude, store;
  // The code page of stored names as refusals name it.
  std::string codePageShown = "the code page of stored names";
};

struct FileList {
  PlanEntries files;     // in create's order, each stored name once
  bool refused = false;   // some file cannot go in (the observer was told)
  uint64_t outsideCodePage = 0;  // files refused for a name the code page cannot hold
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

// A new archive of these files.
Plan PlanCreate(FileList files);

// `archive` without the entries that `remove` picks (each asked once, in
// record order), with these files: a kept entry whose name is one of
// theirs (by format::SameNameKey) takes its data in its own record, the
// other kept entries are carried over, the new names come after the last
// record. What a deletion and then an update give. An error when an entry
// carried over is damaged.
Result<Plan> PlanRewrite(const format::Archive& archive,
                         const std::function<bool(const format::Entry&)>& remove, FileList files);

// `archive` with these files: PlanRewrite removing nothing.
Result<Plan> PlanUpdate(const format::Archive& archive, FileList files);

// `archive` without the entries that `remove` picks: PlanRewrite adding
// nothing.
Result<Plan> PlanDelete(const format::Archive& archive,
                                const std::function<bool(const format::Entry&)>& remove);

}  // namespace btdx::create
