/*
 * Runs two programs on the same generated archive and reports where the trees they leave differ
 * without a known reason. The records are first boiled down to facts about paths; each row of a
 * table turns those facts into the set of paths it excuses, and a difference outside these sets
 * becomes a fault. The sets are held in the order of the table's rows, so an index into one is an
 * index into the other. Both trees have to be read before the sandboxes are cleared for the next
 * archive.
 */
#include "reader_pair.h"

#include <map>

#include "extract_check.h"

namespace btdx::fuzzing {
namespace fs = std::filesystem;
namespace {

// Inputs make archives of a few MiB at most.
constexpr uint64_t kByteLimit = 64 << 20;

// A stored name as a path, where both programs read it alike on a POSIX
// system: up to a NUL, "\\" and "/" both between levels.
struct NamedPath {
  bool safe = false;                // no ".." level, and a level left
  std::vector<std::string> levels;  // without empty and "." levels
  // Whether the unpacker takes the name for a folder: it splits a name as
  // it is, keeping the empty level between two separators and dropping
  // only the one after a separator at the very end, so a name whose last
  // level it sees is empty or "." names the folder that holds it.
  bool namesFolder = false;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at both separators, so "docs\\.\\b.txt" gives the levels docs and b.txt. A ".." anywhere
// makes the name unsafe, even in "a/../b", which would stay inside the folder. An empty name has
// no level and is unsafe too.
NamedPath PathOf(std::string_view stored) {
  const std::string_view name = stored.substr(0, stored.find('\0'));
  NamedPath path;
  bool leaves = false;
  // The loop also runs with start at the very end, to see the empty level after a final separator.
  // The last level sets end to the size and start one past it, which stops the loop.
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find_first_of("\\/", start), name.size());
    const std::string_view level = name.substr(start, end - start);
    if (level == "..") leaves = true;
    if (!level.empty() && level != "." && level != "..") path.levels.emplace_back(level);
    start = end + 1;
  }
  path.safe = !leaves && !path.levels.empty();
  std::string_view spelt = name;
  // Just one separator is dropped: "a/" leaves "a" and names a file, while "a//" leaves "a/",
  // whose last level is empty, and names a folder. So does "a/.", through its "." level.
  if (!spelt.empty() && IsSeparator(spelt.back())) spelt.remove_suffix(1);
  const size_t lastSeparator = spelt.find_last_of("\\/");
  const std::string_view last =
      lastSeparator == std::string_view::npos ? spelt : spelt.substr(lastSeparator + 1);
  path.namesFolder = last.empty() || last == ".";
  return path;
}

// What the records say about the paths of the safe names.
struct PathFacts {
  // Keyed by the joined levels, so names spelt differently, such as "a\\b" and "a/./b", meet at
  // one path.
  std::map<std::string, size_t> owner;       // the last record at each path
  std::set<std::string> folders;             // paths that a record needs as a folder
  std::map<std::string, bool> firstAsFile;   // whether the first record to reach a
                                             // path names it as a file
  std::set<std::string> namingFolders;       // paths of names that name a folder
  std::set<std::string> topLevels;
};

// Walks the records in order, because some facts depend on who comes first and others on who comes
// last. With "a" before "a/b", the path a is needed as a folder and was first named as a file;
// with "a/b" first, it was first reached as a folder.
PathFacts FactsOf(const std::vector<RecordFacts>& records) {
  PathFacts facts;
  for (size_t record = 0; record < records.size(); ++record) {
    const NamedPath path = PathOf(records[record].name);
    // Unsafe names leave no facts, so no row excuses a path on their account, and a file written
    // for one shows up as a fault.
    if (!path.safe) continue;
    std::string prefix;
    for (size_t level = 0; level < path.levels.size(); ++level) {
      prefix += (level > 0 ? "/" : "") + path.levels[level];
      const bool last = level + 1 == path.levels.size();
      if (!last) facts.folders.insert(prefix);
      // emplace leaves an existing entry alone, which keeps the first record's answer; the
      // assignment to owner below overwrites, which keeps the last record.
      facts.firstAsFile.emplace(prefix, last && !path.namesFolder);
    }
    // The prefix has grown to the full path by now. A safe name has at least one level, so it is
    // not empty and front() is defined.
    facts.owner[prefix] = record;
    if (path.namesFolder) facts.namingFolders.insert(prefix);
    facts.topLevels.insert(path.levels.front());
  }
  return facts;
}

// Holds the records by reference, so they must outlive it; owner's indexes point into them.
struct Context {
  const std::vector<RecordFacts>& records;
  uint64_t archiveSize;
  PathFacts facts;
};

// How far a difference by design reaches from each path it names.
enum class Reach : uint8_t { kPath, kPathAndBelow };

// One known difference, with the function that works out from an archive's facts which paths it
// touches.
struct Row {
  DifferenceByDesign difference;
  Reach reach;
  std::set<std::string> (*where)(const Context&);
};

// One path is enough even when only names below it occur, because the row reaches everything under
// it.
std::set<std::string> TheArchivesOwnName(const Context& context) {
  if (!context.facts.topLevels.contains(UnpackSandbox::kArchiveName)) return {};
  return {UnpackSandbox::kArchiveName};
}

std::set<std::string> FilesBeforeFolders(const Context& context) {
  std::set<std::string> paths;
  for (const std::string& folder : context.facts.folders) {
    // at() finds every folder, since FactsOf enters each prefix into firstAsFile in the same pass
    // that collects the folders.
    if (context.facts.firstAsFile.at(folder)) paths.insert(folder);
  }
  return paths;
}

std::set<std::string> NamesOfFolders(const Context& context) {
  std::set<std::string> paths;
  for (const std::string& path : context.facts.namingFolders) {
    // A path that another record needs as a folder is left out: there btdx extract makes a folder
    // as well, so this row has nothing to excuse.
    if (!context.facts.folders.contains(path)) paths.insert(path);
  }
  return paths;
}

// The size is compared with the room behind the offset, so no sum can overflow, and the first test
// keeps the subtraction from wrapping. In an archive of 100 bytes, 10 bytes at offset 90 fit and
// 11 do not; no bytes at offset 100 fit as well.
bool InBounds(const RecordFacts& record, uint64_t archiveSize) {
  const uint64_t stored = record.packedSize != 0 ? record.packedSize : record.size;
  return record.offset <= archiveSize && stored <= archiveSize - record.offset;
}

// Only the last record at a path counts. An earlier one that points outside the archive excuses
// nothing if a later one replaces it.
std::set<std::string> OwnersOutOfBounds(const Context& context) {
  std::set<std::string> paths;
  for (const auto& [path, record] : context.facts.owner) {
    if (!InBounds(context.records[record], context.archiveSize)) paths.insert(path);
  }
  return paths;
}

std::set<std::string> PackedOwners(const Context& context) {
  std::set<std::string> paths;
  for (const auto& [path, record] : context.facts.owner) {
    if (context.records[record].packedSize != 0) paths.insert(path);
  }
  return paths;
}

// The order matters: where several rows cover a path, the first is the one reported. A new row
// needs nothing more than its entry here, since the sets are built by walking this table.
const Row kRows[] = {
    {{"the archive's own name",
      "btdx-unpack writes beside the archive and never over it: the archive stands at that "
      "path, so neither an entry named like it nor one below it is written. btdx extract "
      "writes below a folder of its own."},
     Reach::kPathAndBelow, TheArchivesOwnName},
    {{"a file and a folder at one path, the file first",
      "btdx-unpack makes what the first entry to reach a path asks for, and a file written "
      "there keeps out every later entry below it. btdx extract decides before it writes: "
      "the folder wins, whatever the order of the records."},
     Reach::kPathAndBelow, FilesBeforeFolders},
    {{"a name that ends in a \".\" level or in two separators",
      "btdx-unpack splits a name as it is: two separators in a row hold an empty level, and "
      "only a separator at the very end is dropped. A name whose last level is then empty "
      "or \".\" names the folder that holds it: the unpacker makes the folder and cannot "
      "write the file (nor a later file at that path). btdx extract drops empty and \".\" "
      "levels and writes the file."},
     Reach::kPath, NamesOfFolders},
    {{"data past the end of the archive",
      "btdx-unpack gives a file the bytes that are there, fewer or none, and reads only "
      "the low 32 bits of an offset. btdx extract refuses an entry whose data does not lie "
      "wholly inside the archive and writes nothing at its path."},
     Reach::kPath, OwnersOutOfBounds},
    {{"a packed entry",
      "btdx-unpack copies every entry's bytes as they are stored. btdx extract inflates a "
      "packed entry, or refuses it when its stream is damaged."},
     Reach::kPath, PackedOwners},
};

// The row that covers a difference at `path`, if any.
const Row* Covering(const std::string& path, const std::vector<std::set<std::string>>& covered) {
  for (size_t row = 0; row < std::size(kRows); ++row) {
    if (kRows[row].reach == Reach::kPath) {
      if (covered[row].contains(path)) return &kRows[row];
      continue;
    }
    // Tries the path's ancestors and then the path itself: for "a/b/c" these are "a", "a/b" and,
    // once find returns npos, the whole. Cutting only at separators keeps a row for "a" from
    // covering "ab".
    for (size_t end = 0; end != std::string::npos;) {
      end = path.find('/', end + 1);
      if (covered[row].contains(path.substr(0, end))) return &kRows[row];
    }
  }
  return nullptr;
}

std::string WhatStands(const testing::Tree& tree, const std::string& key) {
  const auto found = tree.find(key);
  if (found == tree.end()) return "nothing";
  if (key.ends_with('/')) return "a folder";
  return "a file of " + std::to_string(found->second.size()) + " bytes";
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned span stays valid.
// Its views point at string literals in the table.
std::span<const DifferenceByDesign> DifferencesByDesign() {
  static const std::vector<DifferenceByDesign> differences = [] {
    std::vector<DifferenceByDesign> all;
    for (const Row& row : kRows) all.push_back(row.difference);
    return all;
  }();
  return differences;
}

PairOutcome CompareTrees(const std::vector<RecordFacts>& records, uint64_t archiveSize,
                         const testing::Tree& unpacked, const testing::Tree& extracted) {
  const Context context{records, archiveSize, FactsOf(records)};
  std::vector<std::set<std::string>> covered;
  for (const Row& row : kRows) covered.push_back(row.where(context));

  // The union of both trees' keys, so that what only one program wrote is looked at too. A file
  // "a" on one side and a folder "a/" on the other are two keys, and both are looked up under the
  // path a.
  std::set<std::string> keys;
  for (const auto& [key, bytes] : unpacked) keys.insert(key);
  for (const auto& [key, bytes] : extracted) keys.insert(key);
  PairOutcome outcome;
  for (const std::string& key : keys) {
    const auto left = unpacked.find(key);
    const auto right = extracted.find(key);
    if (left != unpacked.end() && right != extracted.end() && left->second == right->second) {
      ++outcome.alike;
      continue;
    }
    // A folder's key ends with "/", which its path does not.
    const std::string path = key.ends_with('/') ? key.substr(0, key.size() - 1) : key;
    if (const Row* row = Covering(path, covered)) {
      // Many differences under one row leave a single name here.
      outcome.excused.insert(row->difference.name);
      continue;
    }
    // Two files of one size would be described in the same words, so the fault adds that their
    // bytes differ.
    const bool sameSize = left != unpacked.end() && right != extracted.end() &&
                          left->second.size() == right->second.size();
    outcome.faults.push_back(Printable(key) + ": btdx-unpack left " + WhatStands(unpacked, key) +
                             ", btdx extract " + WhatStands(extracted, key) +
                             (sameSize ? " (other bytes)" : ""));
  }
  return outcome;
}

ReaderPair::ReaderPair(const fs::path& parent) : unpacking_(parent), extracting_(parent) {}

// Each program gets its own copy of the archive in its own sandbox, so neither can see or change
// what the other writes. The archive is put in place before its program runs, and the promises are
// checked before anything is cleared.
PairOutcome ReaderPair::Run(std::span<const uint8_t> choices, const Unpack& unpack) {
  const HostileNamesArchive archive = MakeHostileNamesArchive(choices);
  std::vector<std::string> broken;
  unpacking_.PutArchive(archive.bytes);
  unpack(unpacking_.ArchivePath());
  for (const std::string& line : unpacking_.BrokenPromises(archive.bytes.size())) {
    broken.push_back("btdx-unpack: " + line);
  }
  extracting_.PutArchive(archive.bytes);
  for (const std::string& line : BrokenExtractPromises(extracting_, archive.workers, kByteLimit)) {
    broken.push_back("btdx extract: " + line);
  }

  // The archive stands among the unpacker's output and is left out by name; otherwise it would
  // count as a file that btdx extract failed to write.
  const testing::Tree unpacked = testing::TreeBelow(unpacking_.ArchiveFolder(), UnpackSandbox::kArchiveName);
  const fs::path output = extracting_.ArchiveFolder() / kExtractOutput;
  // The output folder may not exist after the run; that counts as an empty tree, so whatever the
  // unpacker wrote still gets compared.
  const testing::Tree extracted = fs::exists(output) ? testing::TreeBelow(output, {}) : testing::Tree{};
  PairOutcome outcome = CompareTrees(archive.records, archive.bytes.size(), unpacked, extracted);
  // Broken promises go ahead of the tree differences, those of btdx-unpack first.
  outcome.faults.insert(outcome.faults.begin(), broken.begin(), broken.end());
  unpacking_.Clear();
  extracting_.Clear();
  return outcome;
}

}  // namespace btdx::fuzzing
