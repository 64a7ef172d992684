#include "mount/written_tree.h"

#include <algorithm>
#include <map>

namespace btdx::mount {
namespace {

using platform::Refusal;

std::string Join(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Holdable(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\n\\/") == std::string_view::npos;
}

// How much of a source's file is copied into the write folder at a time.
constexpr size_t kCopyPiece = size_t{1} << 20;

}  // namespace

Refusal RefusalOf(const Error& error) {
  switch (error.code) {
    case ErrorCode::kNoSpace: return Refusal::kNoSpace;
    case ErrorCode::kNotFound: return Refusal::kNotFound;
    case ErrorCode::kExists: return Refusal::kExists;
    case ErrorCode::kNotAFolder: return Refusal::kNotAFolder;
    case ErrorCode::kLinkInTheWay: return Refusal::kLink;
    default: return Refusal::kIo;
  }
}

Result<std::unique_ptr<WrittenTree>> WrittenTree::Make(SourceTree& lower, platform::WriteFolder& folder,
                                                       std::string origin, const Stamp& stamp) {
  Result<std::string> removed = folder.ReadRecord("removed");
  if (!removed) return removed.error();
  auto tree = std::make_unique<WrittenTree>(MadeByMake{}, lower, folder, std::move(origin), stamp);
  size_t at = 0;
  // A line cut short by a crash has no line break: it was never told done.
  while (at < removed->size()) {
    const size_t end = removed->find('\n', at);
    if (end == std::string::npos) break;
    tree->removed_.insert(removed->substr(at, end - at));
    at = end + 1;
  }
  Node top;
  top.seen.folder = true;
  tree->nodes_.emplace(kTop, std::move(top));
  tree->byPath_.emplace("", kTop);
  const std::lock_guard lock(tree->lock_);
  const std::optional<Seen> seen = tree->Look("");
  if (!seen || !seen->folder) return Error::Io("the top of the tree cannot be read");
  tree->NodeOf("", *seen);
  return tree;
}

bool WrittenTree::Hidden(const std::string& path) const {
  if (removed_.empty()) return false;
  for (std::string at = path; !at.empty(); at = ParentPath(at)) {
    if (removed_.contains(at)) return true;
  }
  return false;
}

std::optional<uint64_t> WrittenTree::LowerAt(const std::string& path, bool& folder) const {
  uint64_t node = SourceTree::kTop;
  folder = true;
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::optional<NodeAttributes> child = lower_.Child(node, std::string_view(path).substr(at, end - at));
    if (!child) return std::nullopt;
    node = child->node;
    folder = child->folder;
    at = end + 1;
  }
  return node;
}

// The write folder's file over anything; its folder merged with the
// sources' folder there; else the sources' own, unless removed.
std::optional<WrittenTree::Seen> WrittenTree::Look(const std::string& path) const {
  Seen seen;
  bool lowerFolder = false;
  std::optional<uint64_t> lower;
  if (!Hidden(path)) lower = LowerAt(path, lowerFolder);
  if (const std::optional<platform::WrittenStat> upper = folder_.Stat(path)) {
    seen.folder = upper->folder;
    seen.upper = true;
    seen.size = upper->size;
    seen.modifiedSeconds = upper->modifiedSeconds;
    seen.modifiedNanoseconds = upper->modifiedNanoseconds;
    if (upper->folder && lower && lowerFolder) seen.lower = *lower;
    return seen;
  }
  if (!lower) return std::nullopt;
  const std::optional<NodeAttributes> attributes = lower_.Attributes(*lower);
  if (!attributes) return std::nullopt;
  seen.folder = attributes->folder;
  seen.lower = *lower;
  seen.size = attributes->size;
  seen.modifiedSeconds = attributes->stamp.modifiedSeconds;
  seen.modifiedNanoseconds = attributes->stamp.modifiedNanoseconds;
  return seen;
}

uint64_t WrittenTree::NodeOf(const std::string& path, const Seen& seen) const {
  const auto [at, made] = byPath_.try_emplace(path, next_);
  if (made) {
    Node node;
    node.path = path;
    nodes_.emplace(next_++, std::move(node));
  }
  Node& node = nodes_.at(at->second);
  if (node.seen.upper != seen.upper || node.seen.lower != seen.lower || node.seen.folder != seen.folder) {
    node.file.reset();
  }
  node.seen = seen;
  return at->second;
}

WrittenTree::Node* WrittenTree::Find(uint64_t node) const {
  const auto found = nodes_.find(node);
  return found == nodes_.end() ? nullptr : &found->second;
}

platform::NodeAttributes WrittenTree::AttributesOf(uint64_t node, const Seen& seen) const {
  platform::NodeAttributes attributes{node, seen.folder, seen.folder ? 0 : seen.size,
                                      {stamp_.modifiedSeconds, stamp_.modifiedNanoseconds, stamp_.owner, stamp_.group}};
  if (!seen.folder) {
    attributes.stamp.modifiedSeconds = seen.modifiedSeconds;
    attributes.stamp.modifiedNanoseconds = seen.modifiedNanoseconds;
  }
  return attributes;
}

std::optional<platform::NodeAttributes> WrittenTree::Child(uint64_t folder, std::string_view name) const {
  const std::lock_guard lock(lock_);
  const Node* parent = Find(folder);
  if (parent == nullptr || parent->gone || !parent->seen.folder) return std::nullopt;
  const std::string path = Join(parent->path, name);
  const std::optional<Seen> seen = Look(path);
  if (!seen) return std::nullopt;
  return AttributesOf(NodeOf(path, *seen), *seen);
}

std::optional<platform::NodeAttributes> WrittenTree::Attributes(uint64_t node) const {
  const std::lock_guard lock(lock_);
  Node* found = Find(node);
  if (found == nullptr) return std::nullopt;
  if (!found->gone) {
    const std::optional<Seen> seen = Look(found->path);
    if (!seen) return std::nullopt;
    NodeOf(found->path, *seen);
  }
  return AttributesOf(node, found->seen);
}

std::shared_ptr<const WrittenTree::Listing> WrittenTree::ListingOf(Node& node) const {
  if (node.listing && node.listed == changes_) return node.listing;
  std::map<std::string, bool> names;
  if (node.seen.lower != 0) {
    lower_.List(node.seen.lower, 0, [&](std::string_view name, const SourceTree::Listed& child) {
      if (!Hidden(Join(node.path, name))) names.emplace(name, child.folder);
      return true;
    });
  }
  if (node.seen.upper) {
    static_cast<void>(folder_.List(node.path, [&](std::string_view name, bool folder) {
      names.insert_or_assign(std::string(name), folder);
    }));
  }
  auto listing = std::make_shared<Listing>();
  const std::string path = node.path;  // NodeOf may move the node
  for (const auto& [name, folder] : names) {
    const std::string childPath = Join(path, name);
    const std::optional<Seen> seen = Look(childPath);
    if (!seen) continue;
    listing->push_back({name, Listed{NodeOf(childPath, *seen), seen->folder}});
  }
  Node& again = *Find(byPath_.at(path));
  again.listing = listing;
  again.listed = changes_;
  return listing;
}

bool WrittenTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  std::shared_ptr<const Listing> listing;
  {
    const std::lock_guard lock(lock_);
    Node* node = Find(folder);
    if (node == nullptr || node->gone || !node->seen.folder) return false;
    listing = ListingOf(*node);
  }
  for (uint64_t at = first; at < listing->size(); ++at) {
    const auto& [name, child] = (*listing)[static_cast<size_t>(at)];
    if (!take(name, child)) break;
  }
  return true;
}

Refusal WrittenTree::Opened(Node& node) {
  if (node.file) return Refusal::kNone;
  // Another file may stand at a removed file's path by now.
  if (node.gone) return Refusal::kNotFound;
  Result<std::unique_ptr<platform::WrittenFile>> file = folder_.OpenFile(node.path);
  if (!file) return RefusalOf(file.error());
  node.file = std::move(file).value();
  return Refusal::kNone;
}

bool WrittenTree::Read(uint64_t file, uint64_t offset, size_t size, const Send& send) {
  std::shared_ptr<platform::WrittenFile> written;
  uint64_t lower = 0;
  {
    const std::lock_guard lock(lock_);
    Node* node = Find(file);
    if (node == nullptr || node->seen.folder) return false;
    if (node->seen.upper) {
      if (Opened(*node) != Refusal::kNone) return false;
      written = node->file;
    } else {
      lower = node->seen.lower;
    }
  }
  if (!written) return lower_.Read(lower, offset, size, send);
  std::string buffer(size, '\0');
  const Result<size_t> got = written->ReadAt(offset, buffer);
  if (!got) return false;
  const std::span<const char> part(buffer.data(), got.value());
  send(std::span<const std::span<const char>>(&part, 1));
  return true;
}

std::optional<std::string> WrittenTree::Origin(uint64_t node) const {
  uint64_t lower = 0;
  {
    const std::lock_guard lock(lock_);
    const Node* found = Find(node);
    if (found == nullptr || found->seen.folder) return std::nullopt;
    if (found->seen.upper) return origin_ + "/files/" + found->path;
    lower = found->seen.lower;
  }
  return lower_.Provider(lower);
}

Refusal WrittenTree::Record(const std::string& path) {
  bool folder = false;
  if (Hidden(path) || !LowerAt(path, folder)) return Refusal::kNone;
  if (const Status recorded = folder_.AppendRecord("removed", path); !recorded) return RefusalOf(recorded.error());
  removed_.insert(path);
  return Refusal::kNone;
}

void WrittenTree::Refresh(const std::string& path) {
  ++changes_;
  const auto found = byPath_.find(path);
  if (found == byPath_.end()) return;
  if (const std::optional<Seen> seen = Look(path)) {
    NodeOf(path, *seen);
  } else {
    // The copy is let go, so that a removed file's room comes back at once.
    Node& node = nodes_.at(found->second);
    node.gone = true;
    node.file.reset();
    byPath_.erase(found);
  }
}

Refusal WrittenTree::CopyUp(Node& node, bool empty) {
  if (node.seen.upper) return Refusal::kNone;
  const std::string path = node.path;
  if (const Status made = folder_.MakeFolders(ParentPath(path)); !made) return RefusalOf(made.error());
  if (node.seen.folder) {
    if (const Status made = folder_.MakeFolders(path); !made) return RefusalOf(made.error());
  } else {
    const uint64_t lower = node.seen.lower;
    const uint64_t size = empty ? 0 : node.seen.size;
    const Status placed = folder_.PlaceFile(path, [&](platform::WrittenFile& file) -> Status {
      for (uint64_t at = 0; at < size;) {
        Status written = Ok();
        uint64_t got = 0;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, size - at));
        const bool read = lower_.Read(lower, at, piece, [&](EntryReader::Parts parts) {
          for (const std::span<const char> part : parts) {
            if (written) written = file.WriteAt(at + got, part);
            got += part.size();
          }
        });
        if (!read) return Error::Io(path + ": the source cannot be read");
        if (!written) return written;
        if (got == 0) return Error::Io(path + ": the source ends early");
        at += got;
      }
      return Ok();
    });
    if (!placed) return RefusalOf(placed.error());
  }
  Refresh(path);
  return Refusal::kNone;
}

Refusal WrittenTree::Made(const std::string& path, platform::NodeAttributes& made) {
  ++changes_;
  const std::optional<Seen> seen = Look(path);
  if (!seen) return Refusal::kIo;
  made = AttributesOf(NodeOf(path, *seen), *seen);
  return Refusal::kNone;
}

Refusal WrittenTree::NewPlace(uint64_t folder, std::string_view name, Node*& parent, std::string& path) const {
  parent = Find(folder);
  if (parent == nullptr || parent->gone) return Refusal::kNotFound;
  if (!parent->seen.folder) return Refusal::kNotAFolder;
  if (!Holdable(name)) return Refusal::kInvalid;
  path = Join(parent->path, name);
  if (Look(path)) return Refusal::kExists;
  return Refusal::kNone;
}

Refusal WrittenTree::Standing(uint64_t folder, std::string_view name, std::string& path,
                              std::optional<Seen>& seen) const {
  const Node* parent = Find(folder);
  if (parent == nullptr || parent->gone) return Refusal::kNotFound;
  path = Join(parent->path, name);
  seen = Look(path);
  return seen ? Refusal::kNone : Refusal::kNotFound;
}

Refusal WrittenTree::MakeFile(uint64_t folder, std::string_view name, platform::NodeAttributes& made) {
  const std::lock_guard lock(lock_);
  Node* parent = nullptr;
  std::string path;
  if (const Refusal refused = NewPlace(folder, name, parent, path); refused != Refusal::kNone) return refused;
  if (const Status done = folder_.MakeFolders(parent->path); !done) return RefusalOf(done.error());
  if (const Status done = folder_.MakeFile(path); !done) return RefusalOf(done.error());
  Refresh(parent->path);
  return Made(path, made);
}

Refusal WrittenTree::MakeFolder(uint64_t folder, std::string_view name, platform::NodeAttributes& made) {
  const std::lock_guard lock(lock_);
  Node* parent = nullptr;
  std::string path;
  if (const Refusal refused = NewPlace(folder, name, parent, path); refused != Refusal::kNone) return refused;
  if (const Status done = folder_.MakeFolders(path); !done) return RefusalOf(done.error());
  Refresh(parent->path);
  return Made(path, made);
}

Refusal WrittenTree::RemoveFile(uint64_t folder, std::string_view name) {
  const std::lock_guard lock(lock_);
  std::string path;
  std::optional<Seen> seen;
  if (const Refusal refused = Standing(folder, name, path, seen); refused != Refusal::kNone) return refused;
  if (seen->folder) return Refusal::kIsAFolder;
  // Recorded first: a crash between the two leaves the edit's copy, not
  // the source's file, to be seen again.
  if (const Refusal recorded = Record(path); recorded != Refusal::kNone) return recorded;
  if (seen->upper) {
    if (const Status removed = folder_.RemoveFile(path); !removed) return RefusalOf(removed.error());
  }
  Refresh(path);
  return Refusal::kNone;
}

Refusal WrittenTree::RemoveFolder(uint64_t folder, std::string_view name) {
  const std::lock_guard lock(lock_);
  std::string path;
  std::optional<Seen> seen;
  if (const Refusal refused = Standing(folder, name, path, seen); refused != Refusal::kNone) return refused;
  if (!seen->folder) return Refusal::kNotAFolder;
  Node& node = *Find(NodeOf(path, *seen));
  if (!ListingOf(node)->empty()) return Refusal::kNotEmpty;
  if (seen->upper) {
    if (const Status removed = folder_.RemoveFolder(path); !removed) return RefusalOf(removed.error());
  }
  if (const Refusal recorded = Record(path); recorded != Refusal::kNone) return recorded;
  Refresh(path);
  return Refusal::kNone;
}

Refusal WrittenTree::Rename(uint64_t folder, std::string_view name, uint64_t newFolder, std::string_view newName,
                            bool keep) {
  const std::lock_guard lock(lock_);
  Node* from = Find(folder);
  Node* to = Find(newFolder);
  if (from == nullptr || from->gone || to == nullptr || to->gone) return Refusal::kNotFound;
  if (!to->seen.folder) return Refusal::kNotAFolder;
  if (!Holdable(newName)) return Refusal::kInvalid;
  const std::string source = Join(from->path, name);
  const std::string target = Join(to->path, newName);
  const std::string targetParent = to->path;
  const std::optional<Seen> moving = Look(source);
  if (!moving) return Refusal::kNotFound;
  if (source == target) return Refusal::kNone;
  if (target.starts_with(source + "/")) return Refusal::kInvalid;
  if (const std::optional<Seen> there = Look(target)) {
    if (keep) return Refusal::kExists;
    if (there->folder != moving->folder) return there->folder ? Refusal::kIsAFolder : Refusal::kNotAFolder;
    if (there->folder) {
      if (!ListingOf(*Find(NodeOf(target, *there)))->empty()) return Refusal::kNotEmpty;
      if (there->upper) {
        if (const Status removed = folder_.RemoveFolder(target); !removed) return RefusalOf(removed.error());
      }
      if (const Refusal recorded = Record(target); recorded != Refusal::kNone) return recorded;
    }
  }
  Node& node = *Find(NodeOf(source, *moving));
  if (moving->folder && moving->lower != 0) return Refusal::kCrossing;
  if (const Refusal copied = CopyUp(node, false); copied != Refusal::kNone) return copied;
  if (const Status made = folder_.MakeFolders(targetParent); !made) return RefusalOf(made.error());
  if (const Status moved = folder_.Rename(source, target); !moved) return RefusalOf(moved.error());
  if (const Refusal recorded = Record(source); recorded != Refusal::kNone) return recorded;
  ++changes_;
  // The node goes with its name, and so does every node below a folder.
  if (const auto over = byPath_.find(target); over != byPath_.end()) {
    nodes_.at(over->second).gone = true;
    nodes_.at(over->second).file.reset();
    byPath_.erase(over);
  }
  std::vector<std::pair<std::string, uint64_t>> moved;
  for (auto it = byPath_.begin(); it != byPath_.end();) {
    if (it->first == source || it->first.starts_with(source + "/")) {
      moved.emplace_back(target + it->first.substr(source.size()), it->second);
      it = byPath_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, id] : moved) {
    nodes_.at(id).path = path;
    byPath_.insert_or_assign(path, id);
    if (const std::optional<Seen> seen = Look(path)) NodeOf(path, *seen);
  }
  return Refusal::kNone;
}

Refusal WrittenTree::OpenForWriting(uint64_t file, bool empty) {
  const std::lock_guard lock(lock_);
  Node* node = Find(file);
  if (node == nullptr) return Refusal::kNotFound;
  if (node->seen.folder) return Refusal::kIsAFolder;
  if (node->gone) return node->file ? Refusal::kNone : Refusal::kNotFound;
  const bool wasUpper = node->seen.upper;
  if (const Refusal copied = CopyUp(*node, empty); copied != Refusal::kNone) return copied;
  node = Find(file);
  if (const Refusal opened = Opened(*node); opened != Refusal::kNone) return opened;
  if (empty && wasUpper) {
    if (const Status resized = node->file->Resize(0); !resized) return RefusalOf(resized.error());
  }
  ++changes_;
  return Refusal::kNone;
}

Refusal WrittenTree::Writing(uint64_t file, bool emptied, std::shared_ptr<platform::WrittenFile>& written) {
  const std::lock_guard lock(lock_);
  Node* node = Find(file);
  if (node == nullptr) return Refusal::kNotFound;
  if (node->seen.folder) return Refusal::kIsAFolder;
  if (!node->gone) {
    if (const Refusal copied = CopyUp(*node, emptied); copied != Refusal::kNone) return copied;
  }
  if (const Refusal opened = Opened(*node); opened != Refusal::kNone) return opened;
  written = node->file;
  return Refusal::kNone;
}

Refusal WrittenTree::Write(uint64_t file, uint64_t offset, std::span<const char> bytes) {
  std::shared_ptr<platform::WrittenFile> written;
  if (const Refusal refusal = Writing(file, false, written); refusal != Refusal::kNone) return refusal;
  if (const Status wrote = written->WriteAt(offset, bytes); !wrote) return RefusalOf(wrote.error());
  return Refusal::kNone;
}

Refusal WrittenTree::WriteFrom(uint64_t file, uint64_t offset, platform::IncomingBytes& bytes) {
  std::shared_ptr<platform::WrittenFile> written;
  if (const Refusal refusal = Writing(file, false, written); refusal != Refusal::kNone) return refusal;
  if (const Status wrote = written->WriteFrom(offset, bytes); !wrote) return RefusalOf(wrote.error());
  return Refusal::kNone;
}

// A file cut to nothing needs no copy of the source's bytes first.
Refusal WrittenTree::Resize(uint64_t file, uint64_t size) {
  std::shared_ptr<platform::WrittenFile> written;
  if (const Refusal refusal = Writing(file, size == 0, written); refusal != Refusal::kNone) return refusal;
  if (const Status resized = written->Resize(size); !resized) return RefusalOf(resized.error());
  return Refusal::kNone;
}

std::shared_ptr<platform::WrittenFile> WrittenTree::WrittenFileOf(uint64_t file) {
  const std::lock_guard lock(lock_);
  Node* node = Find(file);
  if (node == nullptr || node->seen.folder || (!node->seen.upper && !node->gone)) return nullptr;
  if (Opened(*node) != Refusal::kNone) return nullptr;
  return node->file;
}

Refusal WrittenTree::Sync(uint64_t file) {
  std::shared_ptr<platform::WrittenFile> written;
  {
    const std::lock_guard lock(lock_);
    const Node* node = Find(file);
    if (node == nullptr || !node->file) return Refusal::kNone;
    written = node->file;
  }
  if (const Status synced = written->Sync(); !synced) return RefusalOf(synced.error());
  return Refusal::kNone;
}

}  // namespace btdx::mount
