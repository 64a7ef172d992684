// Every rule about stored names that does not depend on the archive being
// open: their levels, when two names are the same entry, which names are
// unsafe and the words for why, and the rules of the system a name is
// written on, which the caller hands in as a value (PathRules). What the
// names of one archive mean together as paths is entry_paths.h's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace btdx::format {

// How the names given to an output are to be read: as the stored bytes
// (on Windows, in the system code page) or as UTF-8 text.
enum class NameForm : uint8_t { kStoredBytes, kUtf8 };

// The one lower-casing of the format: ASCII letters only, every other byte
// as it is, whatever the code page.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerAscii(std::string_view text);

// Calls `visit(level)` for each level of a stored name, in order, without
// copying or allocating: "\" and "/" both separate levels, and empty levels
// (doubled, leading or trailing separators) are passed over. Stops early
// when `visit` returns false; returns whether it went to the end.
template <typename Visit>
bool ForEachNameLevel(std::string_view storedName, Visit&& visit) {
  // A plain scan: find_first_of would search the set of separators once
  // for every character.
  size_t start = 0;
  while (start <= storedName.size()) {
    size_t end = start;
    while (end < storedName.size() && storedName[end] != '\\' && storedName[end] != '/') ++end;
    if (end > start && !visit(storedName.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// The levels of a stored name, as ForEachNameLevel meets them.
std::vector<std::string_view> NameLevels(std::string_view storedName);

// Calls `visit(level)` for each level of a path, in order, without
// allocating: "\" and "/" both separate levels; empty and "." levels are
// passed over. Stops early when `visit` returns false; returns whether it
// went to the end.
template <typename Visit>
bool ForEachPathLevel(std::string_view name, Visit&& visit) {
  return ForEachNameLevel(name, [&](std::string_view level) { return level == "." || visit(level); });
}

// The last level of a path; empty when it has none.
std::string_view LeafOf(std::string_view name);

// The one "same name" of the format: two names are the same when they
// differ only in ASCII case and in which of "/" and "\" separates. Readers
// take such names for one entry (create refuses a second file under one,
// update replaces the entry, cat finds an entry by it).
constexpr char SameNameByte(char c) { return c == '/' ? '\\' : LowerAscii(c); }
// The key of a whole name: equal keys, the same name.
std::string SameNameKey(std::string_view name);
// How two names order by their keys, without making them: 0 when they are
// the same name.
int CompareSameName(std::string_view a, std::string_view b);
// A path's levels (as ForEachPathLevel meets them) joined by "/": the form
// in which an asked path meets an entry's path; its levels by their
// SameNameKey when `fold`.
void PathForm(std::string_view name, bool fold, std::string& form);

enum class NameFault : uint8_t {
  kNone,
  kLeavesFolder,  // a level leads out of the folder ("..")
  kNamesNothing,  // no level is left
  kNamesDrive,    // a level names a drive ("C:"; Windows)
  kNamesStream,   // a level names a stream of a file ("a:b"; Windows)
  kNamesDevice,   // a level names a device ("CON", "nul.txt"; Windows)
};

// What is wrong with a name of this fault ("it leads out of the folder"),
// and the reason every command gives for it ("unsafe name: " and those words).
std::string_view FaultWords(NameFault fault);
std::string UnsafeReason(NameFault fault);
// The reason every command gives for an entry whose path other entries
// need as a folder.
inline constexpr std::string_view kFolderInTheWayReason = "other entries need a folder at its path";

// How the system that names are written on compares and checks level
// names, and how it joins them: a value the caller takes from the system
// (the engines' system trees) or makes up (a tree served by this program,
// a test).
struct PathRules {
  // The form in which the system compares a level: levels with equal keys
  // name the same file. Returns `level` itself, or a key made in `scratch`.
  using LevelKey = std::string_view (*)(std::string_view level, std::string& scratch);
  // What the system makes of one level, when not a plain name below the
  // folder (kNamesNothing is never one level's).
  using LevelFault = NameFault (*)(std::string_view level);

  // Names compared as their bytes.
  static std::string_view ExactLevel(std::string_view level, std::string& scratch);
  // Only ".." leads out.
  static NameFault ParentLevelOnly(std::string_view level);

  // How many bytes the character at the front of `text` takes (1 or 2),
  // asked only of a byte of 0x80 or above: where the names are read in a
  // double-byte code page, a lead byte takes the byte after it, which may
  // be that of "\" (0x5C) without separating anything. Null where every
  // byte is a character of its own (UTF-8 and the single-byte code pages).
  using CharacterBytes = size_t (*)(std::string_view text);

  LevelKey levelKey = &ExactLevel;
  LevelFault levelFault = &ParentLevelOnly;
  char separator = '/';
  CharacterBytes characterBytes = nullptr;
};

// ForEachNameLevel as the system of `rules` reads the name: a separator's
// byte that is the second byte of a character separates nothing.
template <typename Visit>
bool ForEachNameLevel(std::string_view storedName, const PathRules& rules, Visit&& visit) {
  if (rules.characterBytes == nullptr) return ForEachNameLevel(storedName, visit);
  size_t start = 0;
  while (start <= storedName.size()) {
    size_t end = start;
    while (end < storedName.size() && storedName[end] != '\\' && storedName[end] != '/') {
      end += static_cast<unsigned char>(storedName[end]) < 0x80
                 ? 1
                 : std::min(rules.characterBytes(storedName.substr(end)), storedName.size() - end);
    }
    if (end > start && !visit(storedName.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// ForEachPathLevel as the system of `rules` reads the name.
template <typename Visit>
bool ForEachPathLevel(std::string_view name, const PathRules& rules, Visit&& visit) {
  return ForEachNameLevel(name, rules, [&](std::string_view level) { return level == "." || visit(level); });
}

// The levels of a name, and its last level, as the system of `rules` reads it.
std::vector<std::string_view> NameLevels(std::string_view storedName, const PathRules& rules);
std::string_view LeafOf(std::string_view name, const PathRules& rules);

// A tree that compares names as their bytes, where only ".." leads out and
// levels are joined by "/" (as a tree this program serves itself).
inline constexpr PathRules kExactPathRules{};

// The fault of a name under `rules`: the first level's that is not a plain
// name, else kNamesNothing when no level is left.
NameFault FaultOf(std::string_view name, const PathRules& rules);
// The fault of a stored name and of the name it is written under (the same
// view when not decoded): the first form's fault, else the second's.
NameFault CheckName(std::string_view stored, std::string_view output, const PathRules& rules);

}  // namespace btdx::format
