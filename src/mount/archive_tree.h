// An archive as a read-only tree of folders and files: the tree that
// extraction would write (the shared path rule decides every name), each
// file read from its entry at any offset. The tree speaks the engine's own
// words; system_tree.h shows it to the system.
//
// The tree answers at once, whatever the number of names: the paths of
// every name are built on a thread of their own, started by the first
// question or by StartBuilding(), whichever comes first (not when the tree
// is made, so that a process that goes to the background between making
// the tree and serving it keeps that thread; Options tells when they are
// built otherwise), and until they are built a question about one child
// or one node is answered by reading every name (format::PathSearch),
// with the answer the built paths give, under the same node. A listing,
// or a read, waits for the paths. Every question is safe from several
// threads at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/archive.h"
#include "format/entry_names.h"
#include "format/entry_paths.h"
#include "format/path_search.h"
#include "mount/entry_reader.h"
#include "mount/node_attributes.h"

namespace btdx::mount {

class ArchiveTree final {
 public:
  // The node of the top folder.
  static constexpr uint64_t kTop = 1;

  // `archive` and `names` must outlive the tree. Every node shows `stamp`.
  ArchiveTree(const format::Archive& archive, const format::EntryNames& names, const Stamp& stamp,
              const Options& settings, EntryReader::DamageReport report = {});
  // Waits for the paths when they are still being built.
  ~ArchiveTree();
  ArchiveTree(const ArchiveTree&) = delete;
  ArchiveTree& operator=(const ArchiveTree&) = delete;

  // The child called `name` of the folder `folder`.
  std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const;
  std::optional<NodeAttributes> Attributes(uint64_t node) const;
  // What a listing tells of each child: as little as a program that walks
  // the tree needs, so that a folder of many files lists quickly.
  struct Listed {
    uint64_t node = 0;
    bool folder = false;
  };
  // Hands `take` the children of `folder` from the `first`-th on, in a
  // fixed order, until it returns false. False when `folder` is not one.
  using Take = std::function<bool(std::string_view name, const Listed& child)>;
  bool List(uint64_t folder, uint64_t first, const Take& take) const;
  // Hands `send` the bytes of the file `file` from `offset` on, `size` of
  // them or fewer at its end, in parts that stay valid while `send` runs;
  // false, with nothing sent, when they cannot be read. Safe from several
  // threads at once.
  bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send);

  const EntryReader& reader() const { return reader_; }
  // The position of the entry that the file node `node` reads; nothing for
  // a folder or a node that is not one.
  std::optional<uint32_t> EntryAt(uint64_t node) const { return OwnerOf(node); }

  // Starts building the paths now rather than at the first question, when
  // they are built in the background (see Options): for a process that
  // serves the tree, once its threads are kept. Safe to call again.
  void StartBuilding() const;

 private:
  // The paths of every name, in parts, with the children of each folder.
  struct Part;
  struct Paths;
  // A folder in the part that holds it.
  struct Place {
    const Part* part;
    uint32_t folder;
  };
  using FolderName = format::PathSearch::FolderName;

  // Nodes are named by what they stand for, so that the answers given
  // before the paths are built name the same nodes as those after: a file
  // by its entry, a folder by the first entry that needs it and where its
  // level starts in that entry's name.
  static uint64_t FileNode(uint32_t entry) { return kFirstFile + entry; }
  static uint64_t FolderNode(const FolderName& folder) {
    return ((uint64_t{folder.levelAt} + 1) << 32) + kFirstFile + folder.entry;
  }
  static constexpr uint64_t kFirstFile = kTop + 1;
  // What a node other than the top names, if it is of either form.
  std::optional<uint32_t> EntryOfNode(uint64_t node) const;
  static std::optional<FolderName> FolderNameOf(uint64_t node);

  // The built paths, or nothing while they are being built; the first
  // call starts building them (in the background; see Options).
  const Paths* Built() const;
  // The built paths once they are; nothing when they could not be.
  const Paths* WaitForPaths() const;
  void Build() const;
  std::unique_ptr<Paths> BuildPaths() const;
  std::unique_ptr<const Part> BuildPart(const std::vector<bool>& picked) const;
  // A folder's level, as the entry that names it spells it.
  std::string_view LevelOf(const FolderName& folder) const;
  // The folder of a node other than the top, in the built paths.
  std::optional<Place> FolderIn(const Paths& paths, uint64_t node) const;
  static bool Owns(const Paths& paths, uint32_t entry);
  std::optional<uint32_t> OwnerOf(uint64_t node) const;
  NodeAttributes FolderAttributes(uint64_t node) const;
  NodeAttributes FileAttributes(uint32_t entry) const;

  const format::Archive& archive_;
  const format::EntryNames& names_;
  const format::PathSearch search_;
  const Stamp stamp_;
  const bool inTheBackground_;
  EntryReader reader_;

  mutable std::once_flag started_;
  mutable std::mutex building_;
  mutable std::condition_variable done_;
  mutable bool finished_ = false;               // under building_
  mutable std::unique_ptr<const Paths> paths_;  // set once, under building_
  mutable std::atomic<const Paths*> built_{nullptr};
  // Last, so that it is joined before what it builds into goes.
  mutable std::jthread builder_;
};

}  // namespace btdx::mount
