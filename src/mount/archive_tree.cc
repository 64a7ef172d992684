#include "mount/archive_tree.h"

#include <algorithm>
#include <array>
#include <new>
#include <system_error>
#include <utility>

namespace btdx::mount {
namespace {

// The tree is served by this program, which compares names as their bytes,
// joins them by "/" and reads no level but ".." as more than a name.
constexpr const format::PathRules& kTreeRules = format::kExactPathRules;

// The paths are built in parts, side by side: names whose first levels
// differ never meet, so each part holds the names of some first levels
// and decides them alone, as one build of every name would.
constexpr uint32_t kParts = 4;

// The part of a first level: a hash of its key that is the same in every
// process, so that the top folder lists in the same order every time.
uint32_t PartOf(std::string_view level) {
  std::string scratch;
  uint32_t hash = 2166136261u;
  for (const char c : kTreeRules.levelKey(level, scratch)) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  return hash % kParts;
}

}  // namespace

// The paths of the names of some first levels, with the children of each
// folder (the top's being those of these first levels).
struct ArchiveTree::Part {
  Part(const format::EntryNames& names, const std::vector<bool>& picked) : paths(names, picked, kTreeRules) {}

  format::EntryPaths paths;
  // The children of folder f are children[childStart[f]] up to
  // children[childStart[f + 1]]: its folders, then its files, as nodes.
  std::vector<uint32_t> childStart;
  std::vector<uint64_t> children;
};

struct ArchiveTree::Paths {
  std::vector<uint8_t> partOf;  // the part of each entry
  std::array<std::unique_ptr<const Part>, kParts> parts;
};

ArchiveTree::ArchiveTree(const format::Archive& archive, const format::EntryNames& names,
                         const Stamp& stamp, const Options& settings,
                         EntryReader::DamageReport report)
    : archive_(archive), names_(names), search_(names, kTreeRules), stamp_(stamp),
      inTheBackground_(settings.pathsInTheBackground), reader_(archive, settings, std::move(report)) {}

ArchiveTree::~ArchiveTree() = default;

void ArchiveTree::StartBuilding() const {
  if (!inTheBackground_) return;
  std::call_once(started_, [this] {
    try {
      builder_ = std::jthread([this] { Build(); });
    } catch (const std::system_error&) {
      Build();  // no thread to be had: built here, before this answer
    }
  });
}

const ArchiveTree::Paths* ArchiveTree::Built() const {
  if (inTheBackground_) StartBuilding();
  return built_.load(std::memory_order_acquire);
}

const ArchiveTree::Paths* ArchiveTree::WaitForPaths() const {
  if (inTheBackground_) {
    StartBuilding();
  } else {
    std::call_once(started_, [this] { Build(); });
  }
  if (const Paths* paths = built_.load(std::memory_order_acquire)) return paths;
  std::unique_lock lock(building_);
  done_.wait(lock, [this] { return finished_; });
  return paths_.get();
}

void ArchiveTree::Build() const {
  std::unique_ptr<Paths> built;
  try {
    built = BuildPaths();
  } catch (const std::bad_alloc&) {
    // Without the paths every question about one node is still answered
    // from the names; listings and reads fail.
  }
  {
    const std::lock_guard lock(building_);
    paths_ = std::move(built);
    finished_ = true;
    built_.store(paths_.get(), std::memory_order_release);
  }
  done_.notify_all();
}

// Two passes over the paths, counting then placing, so that the lists take
// one array.
std::unique_ptr<const ArchiveTree::Part> ArchiveTree::BuildPart(const std::vector<bool>& picked) const {
  auto built = std::make_unique<Part>(names_, picked);
  const auto& folders = built->paths.folders();
  const auto& files = built->paths.files();
  std::vector<uint32_t>& start = built->childStart;
  start.assign(folders.size() + 1, 0);
  for (size_t f = 1; f < folders.size(); ++f) ++start[folders[f].parent + 1];
  for (const format::EntryPaths::File& file : files) ++start[file.folder + 1];
  for (size_t f = 1; f < start.size(); ++f) start[f] += start[f - 1];
  built->children.resize(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t f = 1; f < folders.size(); ++f) {
    built->children[next[folders[f].parent]++] = FolderNode({folders[f].entry, folders[f].levelAt});
  }
  for (const format::EntryPaths::File& file : files) built->children[next[file.folder]++] = FileNode(file.entry);
  return built;
}

std::unique_ptr<ArchiveTree::Paths> ArchiveTree::BuildPaths() const {
  auto built = std::make_unique<Paths>();
  const uint32_t count = names_.count();
  built->partOf.resize(count);
  std::array<std::vector<bool>, kParts> picked;
  for (std::vector<bool>& part : picked) part.assign(count, false);
  for (uint32_t entry = 0; entry < count; ++entry) {
    // A name of no level is unsafe in any part.
    std::string_view first;
    format::ForEachPathLevel(names_.output(entry), [&](std::string_view level) {
      first = level;
      return false;
    });
    const uint32_t part = first.empty() ? 0 : PartOf(first);
    built->partOf[entry] = static_cast<uint8_t>(part);
    picked[part][entry] = true;
  }
  std::atomic<bool> outOfMemory = false;
  const auto buildPart = [&](uint32_t part) {
    try {
      built->parts[part] = BuildPart(picked[part]);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  };
  {
    std::vector<std::jthread> workers;
    for (uint32_t part = 1; part < kParts; ++part) {
      try {
        workers.emplace_back(buildPart, part);
      } catch (const std::system_error&) {
        buildPart(part);  // no thread to be had: built on this one
      }
    }
    buildPart(0);
  }
  if (outOfMemory) throw std::bad_alloc();
  return built;
}

std::optional<uint32_t> ArchiveTree::EntryOfNode(uint64_t node) const {
  if (node < kFirstFile || node - kFirstFile >= archive_.entryCount()) return std::nullopt;
  return static_cast<uint32_t>(node - kFirstFile);
}

std::optional<ArchiveTree::FolderName> ArchiveTree::FolderNameOf(uint64_t node) {
  if (node < (uint64_t{1} << 32) + kFirstFile) return std::nullopt;
  const uint64_t named = node - kFirstFile;
  return FolderName{static_cast<uint32_t>(named), static_cast<uint32_t>((named >> 32) - 1)};
}

// Folders are made in the order of the first entries that need them, each
// entry's from the top down: their names stand in a part's paths in order.
std::optional<ArchiveTree::Place> ArchiveTree::FolderIn(const Paths& paths, uint64_t node) const {
  const std::optional<FolderName> name = FolderNameOf(node);
  if (!name || name->entry >= paths.partOf.size()) return std::nullopt;
  const Part& part = *paths.parts[paths.partOf[name->entry]];
  const auto& folders = part.paths.folders();
  const auto before = [](const format::EntryPaths::Folder& folder, const FolderName& key) {
    return folder.entry != key.entry ? folder.entry < key.entry : folder.levelAt < key.levelAt;
  };
  const auto found = std::lower_bound(folders.begin() + 1, folders.end(), *name, before);
  if (found == folders.end() || found->entry != name->entry || found->levelAt != name->levelAt) return std::nullopt;
  return Place{&part, static_cast<uint32_t>(found - folders.begin())};
}

bool ArchiveTree::Owns(const Paths& paths, uint32_t entry) {
  return paths.parts[paths.partOf[entry]]->paths.fate(entry) == format::EntryPaths::Fate::kOwner;
}

std::optional<uint32_t> ArchiveTree::OwnerOf(uint64_t node) const {
  const std::optional<uint32_t> entry = EntryOfNode(node);
  if (!entry) return std::nullopt;
  if (const Paths* paths = Built()) {
    if (!Owns(*paths, *entry)) return std::nullopt;
  } else if (!search_.IsOwner(*entry)) {
    return std::nullopt;
  }
  return entry;
}

NodeAttributes ArchiveTree::FolderAttributes(uint64_t node) const { return {node, true, 0, stamp_}; }

NodeAttributes ArchiveTree::FileAttributes(uint32_t entry) const {
  return {FileNode(entry), false, archive_.entry(entry).size, stamp_};
}

std::optional<NodeAttributes> ArchiveTree::Child(uint64_t folder, std::string_view name) const {
  if (const Paths* built = Built()) {
    // The top's children are each in the part of their level.
    std::optional<Place> parent = folder == kTop ? Place{built->parts[PartOf(name)].get(), 0} : FolderIn(*built, folder);
    if (!parent) return std::nullopt;
    const format::EntryPaths& paths = parent->part->paths;
    if (const auto child = paths.ChildFolder(parent->folder, name)) {
      const format::EntryPaths::Folder& held = paths.folders()[*child];
      return FolderAttributes(FolderNode({held.entry, held.levelAt}));
    }
    const auto entry = paths.FileIn(parent->folder, name);
    if (!entry || paths.fate(*entry) != format::EntryPaths::Fate::kOwner) return std::nullopt;
    return FileAttributes(*entry);
  }
  std::optional<FolderName> parent;
  if (folder != kTop) {
    parent = FolderNameOf(folder);
    if (!parent) return std::nullopt;
  }
  const format::PathSearch::Found found = search_.Child(parent, name);
  if (found.folder) return FolderAttributes(FolderNode(*found.folder));
  if (found.file) return FileAttributes(*found.file);
  return std::nullopt;
}

std::optional<NodeAttributes> ArchiveTree::Attributes(uint64_t node) const {
  if (node == kTop) return FolderAttributes(kTop);
  if (const std::optional<FolderName> folder = FolderNameOf(node)) {
    const Paths* built = Built();
    const bool known = built ? FolderIn(*built, node).has_value() : search_.IsFolder(*folder);
    if (!known) return std::nullopt;
    return FolderAttributes(node);
  }
  if (const std::optional<uint32_t> entry = OwnerOf(node)) return FileAttributes(*entry);
  return std::nullopt;
}

std::string_view ArchiveTree::LevelOf(const FolderName& folder) const {
  const std::string_view rest = names_.output(folder.entry).substr(folder.levelAt);
  return rest.substr(0, rest.find_first_of("\\/"));
}

bool ArchiveTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  const Paths* built = WaitForPaths();
  if (!built) return false;
  // The top lists each part's children in turn.
  std::vector<Place> places;
  if (folder == kTop) {
    for (const std::unique_ptr<const Part>& part : built->parts) places.push_back({part.get(), 0});
  } else if (const std::optional<Place> place = FolderIn(*built, folder)) {
    places.push_back(*place);
  } else {
    return false;
  }
  uint64_t skip = first;
  for (const Place& place : places) {
    const Part& part = *place.part;
    const uint64_t begin = part.childStart[place.folder];
    const uint64_t end = part.childStart[place.folder + 1];
    if (skip >= end - begin) {
      skip -= end - begin;
      continue;
    }
    for (uint64_t at = begin + std::exchange(skip, 0); at < end; ++at) {
      const uint64_t node = part.children[static_cast<size_t>(at)];
      if (const std::optional<FolderName> child = FolderNameOf(node)) {
        if (!take(LevelOf(*child), {node, true})) return true;
      } else {
        if (!take(part.paths.LeafOf(*EntryOfNode(node)), {node, false})) return true;
      }
    }
  }
  return true;
}

// A read waits for the paths: it is long next to building them, where
// finding its owner by every name would be asked again for every part.
bool ArchiveTree::Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) {
  const Paths* built = WaitForPaths();
  const std::optional<uint32_t> entry = EntryOfNode(file);
  if (!built || !entry || !Owns(*built, *entry)) return false;
  return reader_.Read(*entry, offset, size, send).ok();
}

}  // namespace btdx::mount
