#include "create/plan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "create/folder_listings.h"
#include "format/name_rules.h"
#include "format/id_table.h"
#include "format/keyed_hash.h"
#include "format/layout.h"

namespace btdx::create {
namespace {

constexpr uint64_t kLargestSize = 0xFFFFFFFFu;  // the record's size is 32 bits

// The levels of a path given relative to the top, "." and ".." resolved;
// nothing when it leaves the top.
std::optional<std::vector<std::string>> LevelsOf(std::string_view path, bool backslash) {
  // "a/./b/../c/" gives a, c: empty levels and "." add nothing. "a/../.." is refused, since the
  // second ".." finds no level to drop. An empty path gives no levels, which is the top.
  std::vector<std::string> levels;
  if (!path.empty() && (path.front() == '/' || (backslash && path.front() == '\\'))) {
    return std::nullopt;  // rooted: not below the top
  }
  // Catches "C:x" too, which has no separator at its front and would otherwise pass as a level
  // named "C:x".
  if (backslash && path.size() >= 2 && path[1] == ':') return std::nullopt;  // a drive
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != '/' && !(backslash && path[end] == '\\')) ++end;
    const std::string_view level = path.substr(start, end - start);
    if (level == "..") {
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.emplace_back(level);
    }
    // After the last level this is size + 1, which ends the loop; a path that ends in a separator
    // gets one more round with an empty level.
    start = end + 1;
  }
  return levels;
}

std::string Joined(const std::vector<std::string>& levels, char separator) {
  std::string joined;
  for (const std::string& level : levels) {
    if (!joined.empty()) joined += separator;
    joined += level;
  }
  return joined;
}

// Unlike LevelsOf, resolves nothing and keeps empty levels: "a/b" gives two levels, "" gives one
// empty one, which Candidate then refuses.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> levels;
  size_t start = 0;
  for (size_t at; (at = path.find('/', start)) != std::string_view::npos; start = at + 1) {
    levels.emplace_back(path.substr(start, at - start));
  }
  levels.emplace_back(path.substr(start));
  return levels;
}

// A file name with "\" where the system takes it as part of the name: a
// reader of the archive would take it for a separator of levels.
constexpr const char* kBackslashInName =
    "the name holds \"\\\", which the archive's readers take as a separator of levels: "
    "it would not read back as the same tree";
constexpr const char* kLinkToFolder = "a link to a folder, not followed";

class Collector {
 public:
  Collector(const InputTree& tree, const CollectOptions& options, Observer& observer)
      : tree_(tree), options_(options), observer_(observer) {}

  void Add(const std::string& given) {
    const auto levels = LevelsOf(given, options_.backslashSeparates);
    if (!levels) return Refuse(given, "leaves the folder the paths are relative to");
    if (!options_.backslashSeparates) {
      for (const std::string& level : *levels) {
        if (level.find('\\') != std::string::npos) return Refuse(given, kBackslashInName);
      }
    }
    const std::string path = Joined(*levels, '/');
    if (Excluded(path)) return;
    const Result<Node> node = tree_.Stat(path);
    if (!node) return Refuse(given, node.error().message);
    const size_t first = list_.files.size();
    switch (node->kind) {
      case NodeKind::kFile:
        if (IsArchive(node.value())) return;
        Candidate(path, node.value(), given);
        return Settle(first);
      case NodeKind::kLinkToFolder: return observer_.PassedOver(given, kLinkToFolder);
      case NodeKind::kBehindLink:
        return observer_.PassedOver(given, "a link to a folder on the way, not followed");
      case NodeKind::kSpecial: return observer_.PassedOver(given, "not a file: passed over");
      case NodeKind::kFolder: break;
    }
    Walk(path, given);
    // The files below a folder in the order of their stored names.
    list_.files.SortByStoredName(first);
    Settle(first);
  }

  FileList Take() { return std::move(list_); }

 private:
  // Everything below the folder `path`, as candidates.
  void Walk(const std::string& path, const std::string& given) {
    // A stack instead of recursion, so deep trees cost no call depth. Only real folders are
    // pushed, so the walk enters no link it was told of.
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      const std::string& shown = folder.empty() ? given : folder;
      FolderListings::Listing listed = Listings().Take(folder);
      if (!listed) {
        // The walk goes on after a refusal, so that one run reports further problems too.
        Refuse(shown, "cannot list the folder: " + listed.error().message);
        continue;
      }
      if (listed->behindLink) {
        observer_.PassedOver(shown, "a link to a folder now, not followed");
        continue;
      }
      // Judged by what the folder lists: one whose names are all excluded is not reported as
      // empty.
      if (listed->items.empty()) observer_.EmptyFolder(shown);
      for (const auto& [name, childNode] : listed->items) {
        const std::string child = folder.empty() ? name : folder + "/" + name;
        if (Excluded(child)) continue;
        if (!childNode) {
          Refuse(child, childNode.error().message);
          continue;
        }
        // Links and special files are passed over anyway, so a "\" in their names is no reason to
        // refuse the archive.
        const bool held = childNode->kind == NodeKind::kFile || childNode->kind == NodeKind::kFolder;
        if (held && !options_.backslashSeparates && name.find('\\') != std::string::npos) {
          Refuse(child, kBackslashInName);
          continue;
        }
        switch (childNode->kind) {
          case NodeKind::kFolder:
            folders.push_back(child);
            Listings().Ask(child);
            break;
          case NodeKind::kLinkToFolder:
          case NodeKind::kBehindLink: observer_.PassedOver(child, kLinkToFolder); break;
          case NodeKind::kSpecial: observer_.PassedOver(child, "not a file: passed over"); break;
          case NodeKind::kFile:
            if (!IsArchive(childNode.value())) Candidate(child, childNode.value(), child);
            break;
        }
      }
    }
  }

  // Helpers start with the first folder to walk.
  FolderListings& Listings() {
    // Made on first use, so a run that names only files starts no helper threads; later folders
    // use the same helpers.
    if (!listings_) listings_.emplace(tree_, options_.listingHelpers);
    return *listings_;
  }

  static bool AnyMatches(const std::vector<format::NamePattern>& patterns, std::string_view path) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const format::NamePattern& pattern) { return pattern.Matches(path); });
  }
  // The top itself is never left out.
  bool Excluded(std::string_view path) const { return !path.empty() && AnyMatches(options_.exclude, path); }

  bool IsArchive(const Node& node) const {
    // Both ids 0 mean that the tree cannot tell files apart. Without this test, two such unknown
    // files would count as the same one.
    return options_.archive && (node.device != 0 || node.index != 0) &&
           node.device == options_.archive->device && node.index == options_.archive->index;
  }

  void Refuse(const std::string& shown, const std::string& reason) {
    list_.refused = true;
    observer_.FileRefused(shown, reason);
  }

  // The file at `path` as an entry of the list, unless it is refused; the
  // same name met before is sorted out by Settle.
  void Candidate(const std::string& path, const Node& node, const std::string& shown) {
    if (node.size > kLargestSize) {
      return Refuse(shown, "4 GiB or more: a record holds sizes below 4 GiB only");
    }
    std::string& stored = scratch_;
    stored.clear();
    bool asStored = true;  // each level's stored bytes are the level itself
    for (const std::string& level : Split(path)) {
      std::optional<std::string> encoded = options_.encode(level);
      if (!encoded || encoded->empty()) {
        ++list_.outsideCodePage;
        return Refuse(shown, "the name cannot be written in " + options_.codePageShown);
      }
      asStored = asStored && *encoded == level;
      if (!stored.empty()) stored += '\\';
      stored += *encoded;
    }
    if (stored.size() > format::layout::kLongestName) {
      return Refuse(shown, "the stored name is longer than 65,535 bytes");
    }
    if (const format::NameFault fault =
            format::CheckName(stored, asStored ? std::string_view(stored) : std::string_view(path),
                              options_.pathRules);
        fault != format::NameFault::kNone) {
      return Refuse(shown, "readers would refuse its stored name: " + std::string(format::FaultWords(fault)));
    }
    // No level holds a separator: the stored name, with "\" between the
    // levels, is the path too when the code page kept the levels as they are.
    list_.files.push_back(PlanEntry{TreeFile{asStored ? std::string_view(stored) : std::string_view(path),
                                             node.device, node.index},
                                    stored, node.size, std::nullopt, false, AnyMatches(options_.store, path)});
  }

  uint64_t KeyHash(std::string_view storedName) {
    return format::KeyedStringHash{}(std::string_view(key_ = format::SameNameKey(storedName)));
  }

  // The candidates from `first` on, each kept where its stored name is met
  // first: the same file named again is dropped, another file whose name
  // is the same entry is refused.
  void Settle(size_t first) {
    PlanEntries& files = list_.files;
    const format::IdKeys keys{
        [&](uint32_t id) { return KeyHash(files[id].storedName); },
        [&](uint32_t a, uint32_t b) { return format::CompareSameName(files[a].storedName, files[b].storedName); }};
    files.RemoveIf(first, [&](const PlanEntry& entry, size_t position) {
      const uint64_t hash = KeyHash(entry.storedName);
      const std::optional<uint32_t> earlier = keys_.Find(
          hash, [&](uint32_t id) { return format::CompareSameName(files[id].storedName, entry.storedName); });
      if (!earlier) {
        keys_.Add(static_cast<uint32_t>(position), hash, keys);
        return false;
      }
      const PlanEntry other = files[*earlier];
      if (other.path.path == entry.path.path) return true;  // named before
      Refuse(entry.path, "its stored name is that of " + std::string(other.path) +
                             " without regard to case: one would replace the other when extracted");
      return true;
    });
  }

  const InputTree& tree_;
  const CollectOptions& options_;
  Observer& observer_;
  FileList list_;
  format::IdTable keys_;  // the files kept, by the same-name key of their stored names
  std::string scratch_, key_;
  std::optional<FolderListings> listings_;
};

Status CarriedIsSound(const format::Archive& archive, const format::Entry& entry) {
  if (archive.InBounds(entry)) return Ok();
  return Error::Damaged("entry " + std::to_string(entry.number()) + " " + std::string(entry.name) +
                       " is damaged: its data lies outside the archive");
}

// The name is a view of the archive's own, so the result has to be pushed into a plan while the
// archive is alive. The position becomes oldRecord, where the data is found later.
PlanEntry Carried(const format::Entry& entry) {
  return PlanEntry{{}, entry.name, entry.size, entry.position, true};
}

}  // namespace

FileList CollectFiles(const std::vector<std::string>& paths, const InputTree& tree,
                      const CollectOptions& options, Observer& observer) {
  Collector collector(tree, options, observer);
  for (const std::string& path : paths) collector.Add(path);
  return collector.Take();
}

char* PlanEntries::Room(size_t bytes) {
  // Blocks of 64 KiB take small names; a large one has a block of its own.
  constexpr size_t kBlock = 64 << 10;
  // Above 4096 bytes. free_ and room_ are left alone, so the shared block goes on being filled
  // afterwards.
  if (bytes > kBlock / 16) return blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(bytes)).get();
  // The rest of the old block is given up, at most 4095 bytes. Growth of blocks_ moves only the
  // pointers, so views of names stay valid.
  if (room_ < bytes) {
    free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlock)).get();
    room_ = kBlock;
  }
  char* at = free_;
  free_ += bytes;
  room_ -= bytes;
  return at;
}

void PlanEntries::push_back(const PlanEntry& entry) {
  Record record;
  // Not symmetric: the first character comes from the path, the second from the stored name, and
  // only "/" against "\" is let pass.
  const auto separatorsAlike = [](char a, char b) { return a == b || (a == '/' && b == '\\'); };
  const bool pathIsStored = entry.carried || std::equal(entry.path.path.begin(), entry.path.path.end(),
                                                        entry.storedName.begin(), entry.storedName.end(),
                                                        separatorsAlike);
  // Path "a/b.txt" stored as "a\b.txt" takes 2 + 7 = 9 bytes. Were the path 9 bytes long and
  // spelled otherwise, it would take 9 + 4 + 9 = 22.
  const size_t bytes = 2 + entry.storedName.size() + (pathIsStored ? 0 : 4 + entry.path.path.size());
  char* at = Room(bytes);
  record.names = at;
  const auto storedLength = static_cast<uint16_t>(entry.storedName.size());
  // Copied bytewise, since names are packed without padding and a length may start at any address.
  std::memcpy(at, &storedLength, 2);
  at = std::copy(entry.storedName.begin(), entry.storedName.end(), at + 2);
  if (!pathIsStored) {
    const auto pathLength = static_cast<uint32_t>(entry.path.path.size());
    std::memcpy(at, &pathLength, 4);
    std::copy(entry.path.path.begin(), entry.path.path.end(), at + 4);
  }
  record.device = entry.path.device;
  record.index = entry.path.index;
  record.size = static_cast<uint32_t>(entry.size);
  // The 0 also stands for "none"; kHasOldRecord tells that apart from the first record of the old
  // archive.
  record.oldRecord = entry.oldRecord.value_or(0);
  record.flags = static_cast<uint8_t>((entry.carried ? kCarried : 0) | (entry.oldRecord ? kHasOldRecord : 0) |
                                      (pathIsStored ? kPathIsStored : 0) | (entry.store ? kStore : 0));
  records_.push_back(record);
}

void PlanEntries::CarryOld(size_t at) {
  Record& record = records_[at];
  // Needs an entry that has an old record, for that is where its data comes from. kStore goes, as
  // it speaks of packing a file, and from now on the entry reads back with an empty path.
  record.flags = static_cast<uint8_t>((record.flags | kCarried) & ~kStore);
}

std::string_view PlanEntries::StoredNameOf(const Record& record) {
  uint16_t length;
  std::memcpy(&length, record.names, 2);
  return {record.names + 2, length};
}

PlanEntry PlanEntries::operator[](size_t at) const {
  const Record& record = records_[at];
  PlanEntry entry;
  entry.storedName = StoredNameOf(record);
  // Tested first: a carried entry has no path, although push_back sets kPathIsStored for it too.
  if (record.flags & kCarried) {
    entry.carried = true;
  } else if (record.flags & kPathIsStored) {
    entry.path.path = entry.storedName;
  } else {
    // The path's length starts right behind the stored name, as push_back laid it out.
    const char* path = entry.storedName.data() + entry.storedName.size();
    uint32_t length;
    std::memcpy(&length, path, 4);
    entry.path.path = {path + 4, length};
  }
  entry.path.device = record.device;
  entry.path.index = record.index;
  entry.size = record.size;
  entry.store = (record.flags & kStore) != 0;
  if (record.flags & kHasOldRecord) entry.oldRecord = record.oldRecord;
  return entry;
}

void PlanEntries::SortByStoredName(size_t from) {
  // Only the records move; their names stay in the blocks. Bytes compare as unsigned and "\" is
  // 0x5C, so "dirB" comes before "dir\x", and that before "dira".
  std::sort(records_.begin() + static_cast<std::ptrdiff_t>(from), records_.end(),
            [](const Record& a, const Record& b) { return StoredNameOf(a) < StoredNameOf(b); });
}

// `refused` does not reach the plan, so it has to be read from the list before the list is moved
// in here.
Plan PlanCreate(FileList files) {
  Plan plan;
  plan.entries = std::move(files.files);
  return plan;
}

Result<Plan> PlanRewrite(const format::Archive& archive,
                         const std::function<bool(const format::Entry&)>& remove, FileList files) {
  std::unordered_map<std::string, size_t, format::KeyedStringHash, std::equal_to<>> byKey;
  for (size_t i = 0; i < files.files.size(); ++i) byKey.emplace(format::SameNameKey(files.files[i].storedName), i);
  const PlanEntries added = std::move(files.files);
  std::vector<bool> placed(added.size(), false);
  Plan plan;
  plan.version = archive.version();
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    const format::Entry entry = archive.entry(i);
    if (remove && remove(entry)) continue;
    const auto found = byKey.find(format::SameNameKey(entry.name));
    if (found == byKey.end()) {
      if (Status sound = CarriedIsSound(archive, entry); !sound) return sound.error();
      plan.entries.push_back(Carried(entry));
      continue;
    }
    PlanEntry replaced = added[found->second];
    replaced.storedName = entry.name;  // the record keeps its name
    replaced.oldRecord = i;
    plan.entries.push_back(std::move(replaced));
    placed[found->second] = true;
  }
  for (size_t i = 0; i < added.size(); ++i) {
    if (!placed[i]) plan.entries.push_back(added[i]);
  }
  return plan;
}

Result<Plan> PlanUpdate(const format::Archive& archive, FileList files) {
  return PlanRewrite(archive, nullptr, std::move(files));
}

Result<Plan> PlanDelete(const format::Archive& archive,
                                const std::function<bool(const format::Entry&)>& remove) {
  return PlanRewrite(archive, remove, FileList{});
}

}  // namespace btdx::create
