#include "format/entry_paths.h"

#include <algorithm>

#include "format/keyed_hash.h"

namespace btdx::format {
namespace {

// Compared, not subtracted: the difference of two unsigned ids would wrap.
int CompareParents(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// The hash and the order of a folder's id, both taken from its record in folders_; FolderFor
// therefore pushes the record before it adds the id.
auto EntryPaths::FolderKeys() const {
  return IdKeys{[this](uint32_t id) { return Hash(folders_[id].parent, FolderLevel(id)); },
              [this](uint32_t a, uint32_t b) { return CompareFolder(a, folders_[b].parent, FolderLevel(b)); }};
}

auto EntryPaths::FileKeys() const {
  return IdKeys{[this](uint32_t id) { return Hash(folderOf_[id], LeafOf(id)); },
              [this](uint32_t a, uint32_t b) { return CompareFile(a, folderOf_[b], LeafOf(b)); }};
}

EntryPaths::EntryPaths(const EntryNames& names, const std::vector<bool>& picked,
                       const PathRules& rules)
    : names_(names), rules_(rules) {
  const uint32_t count = names.count();
  fates_.assign(count, Fate::kNotPicked);
  folderOf_.assign(count, 0);
  // Room taken at once: memory that is reserved and never used costs
  // nothing, while growing step by step leaves each old block behind.
  // There are at most as many folders as separators, and as many files as
  // picked entries.
  size_t separators = 0;
  uint32_t pickedCount = 0;
  for (uint32_t entry = 0; entry < count; ++entry) {
    if (!picked.empty() && !picked[entry]) continue;
    ++pickedCount;
    const std::string_view name = names.output(entry);
    separators += static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) { return c == '\\' || c == '/'; }));
  }
  folders_.reserve(separators + 1);
  holdsFolders_.reserve(separators + 1);
  files_.reserve(pickedCount);
  fileIds_.Reserve(pickedCount, FileKeys());
  folders_.push_back({0, 0, 0, 0});
  holdsFolders_.push_back(false);
  LastPlaced last;
  for (uint32_t entry = 0; entry < count; ++entry) {
    if (!picked.empty() && !picked[entry]) continue;
    if (CheckName(names.stored(entry), names.output(entry), rules_) != NameFault::kNone) {
      fates_[entry] = Fate::kUnsafe;
      continue;
    }
    Place(entry, last);
  }
  // A file cannot stand where a folder must: the folder wins, whatever the
  // order of the records.
  for (uint32_t entry = 0; entry < count; ++entry) {
    if (fates_[entry] != Fate::kOwner) continue;
    if (ChildFolder(folderOf_[entry], LeafOf(entry))) {
      fates_[entry] = Fate::kFolderInTheWay;
    } else {
      files_.push_back({entry, folderOf_[entry]});
    }
  }
  CountUsers();
}

void EntryPaths::Place(uint32_t entry, LastPlaced& last) {
  const std::string_view name = names_.output(entry);
  std::string_view pending = format::LeafOf(name, rules_);
  // Archives mostly hold a folder's files one after another: when the bytes
  // before the last level are those of the entry placed before, so are the
  // levels they make, and so is the folder (each level is read from its own
  // bytes, and a folder once made stays).
  const size_t leafAt = pending.empty() ? name.size() : static_cast<size_t>(pending.data() - name.data());
  const std::string_view folders = name.substr(0, leafAt);
  uint32_t folder = 0;
  if (last.placed && folders == last.folders) {
    folder = last.folder;
  } else {
    // Every level but the last is a folder; the level before is placed
    // only once the next one shows that it is not the last.
    pending = {};
    ForEachPathLevel(name, rules_, [&](std::string_view level) {
      if (!pending.empty()) folder = FolderFor(entry, pending, folder);
      pending = level;
      return true;
    });
    last = {true, folders, folder};
  }
  folderOf_[entry] = folder;
  fates_[entry] = Fate::kOwner;
  const uint64_t hash = Hash(folder, pending);
  const auto orderOf = [&](uint32_t held) { return CompareFile(held, folder, pending); };
  if (const std::optional<uint32_t> earlier = fileIds_.Find(hash, orderOf)) {
    // The later record wins.
    fates_[*earlier] = Fate::kSuperseded;
    fileIds_.Replace(hash, entry, orderOf);
    return;
  }
  fileIds_.Add(entry, hash, FileKeys());
}

uint32_t EntryPaths::FolderFor(uint32_t entry, std::string_view level, uint32_t parent) {
  if (const std::optional<uint32_t> known = ChildFolder(parent, level)) return *known;
  const auto id = static_cast<uint32_t>(folders_.size());
  const auto levelAt = static_cast<uint32_t>(level.data() - names_.output(entry).data());
  folders_.push_back({parent, 0, entry, levelAt});
  holdsFolders_.push_back(false);
  holdsFolders_[parent] = true;
  folderIds_.Add(id, Hash(parent, level), FolderKeys());
  return id;
}

int EntryPaths::CompareFolder(uint32_t held, uint32_t parent, std::string_view level) const {
  // Parents go first: level keys are needed only when the parents are equal.
  const int byParent = CompareParents(folders_[held].parent, parent);
  return byParent != 0 ? byParent : CompareLevels(FolderLevel(held), level);
}

int EntryPaths::CompareFile(uint32_t held, uint32_t folder, std::string_view level) const {
  const int byFolder = CompareParents(folderOf_[held], folder);
  return byFolder != 0 ? byFolder : CompareLevels(LeafOf(held), level);
}

std::string_view EntryPaths::FolderLevel(uint32_t folder) const {
  if (folder == 0) return {};
  const Folder& held = folders_[folder];
  const std::string_view rest = names_.output(held.entry).substr(held.levelAt);
  std::string_view level;
  ForEachNameLevel(rest, rules_, [&](std::string_view first) {
    level = first;
    return false;
  });
  return level;
}

void EntryPaths::CountUsers() {
  // Superseded files and those with a folder in their way are not in files_, so they are not
  // counted.
  for (const File& file : files_) ++folders_[file.folder].users;
  // Starts at 1, since the output folder would otherwise count itself as its own child.
  for (size_t id = 1; id < folders_.size(); ++id) ++folders_[folders_[id].parent].users;
}

uint64_t EntryPaths::Hash(uint32_t parent, std::string_view level) const {
  // Must live until the hash is made, as the key may be a view into it.
  std::string scratch;
  // Hashes the key, not the spelling, so that levels the system holds equal get one hash under the
  // same parent.
  return KeyedHash(rules_.levelKey(level, scratch), parent);
}

int EntryPaths::CompareLevels(std::string_view a, std::string_view b) const {
  if (a == b) return 0;
  // Two buffers, because both keys are in use at once during the comparison.
  std::string scratchA, scratchB;
  return rules_.levelKey(a, scratchA).compare(rules_.levelKey(b, scratchB));
}

std::string_view EntryPaths::LeafOf(uint32_t entry) const {
  return format::LeafOf(names_.output(entry), rules_);
}

std::optional<uint32_t> EntryPaths::ChildFolder(uint32_t parent, std::string_view level) const {
  // Every file's leaf is asked of its folder, and most folders hold only
  // files: no hashing where there is nothing to find.
  if (!holdsFolders_[parent]) return std::nullopt;
  return folderIds_.Find(Hash(parent, level), [&](uint32_t held) { return CompareFolder(held, parent, level); });
}

std::optional<uint32_t> EntryPaths::FileIn(uint32_t folder, std::string_view level) const {
  return fileIds_.Find(Hash(folder, level), [&](uint32_t held) { return CompareFile(held, folder, level); });
}

std::optional<uint32_t> EntryPaths::OwnerOf(uint32_t entry) const {
  switch (fates_[entry]) {
    case Fate::kOwner:
    // Such a file lost its place in the tree but not its id in fileIds_, so it still counts as the
    // owner among files.
    case Fate::kFolderInTheWay:
      return entry;
    case Fate::kSuperseded:
      // The table holds the latest record of the path, so one search is enough however many were
      // superseded.
      return FileIn(folderOf_[entry], LeafOf(entry));
    default:
      return std::nullopt;
  }
}

std::string EntryPaths::FolderPath(uint32_t folder) const {
  std::vector<std::string_view> levels;
  // Climbs from the folder to the top, so the levels come out last first and are joined in
  // reverse; folder 0 gives an empty path.
  for (uint32_t at = folder; at != 0; at = folders_[at].parent) levels.push_back(FolderLevel(at));
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += rules_.separator;
    path += *level;
  }
  return path;
}

std::string EntryPaths::FilePath(const File& file) const {
  std::string path = FolderPath(file.folder);
  // A file directly in the output folder gets no leading separator.
  if (!path.empty()) path += rules_.separator;
  path += LeafOf(file.entry);
  return path;
}

void EntryPaths::ReleaseLookups() {
  folderIds_.Release();
  fileIds_.Release();
  // A fresh vector gives the memory back, where clear() would keep the capacity. OwnerOf needs
  // folderOf_ for superseded entries, so it must not be called for them afterwards.
  folderOf_ = std::vector<uint32_t>();
}

}  // namespace btdx::format
