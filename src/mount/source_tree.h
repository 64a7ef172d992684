// What every source of a mount shows, in the engine's words: a read-only
// tree of folders and files, each file read at any offset, and which source
// and which of its files stand behind a file. An archive (archive_layer.h),
// a folder (folder_tree.h) and several of them in order (layered_tree.h)
// are each one; system_tree.h shows any of them to the system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mount/entry_reader.h"
#include "mount/node_attributes.h"

namespace btdx::mount {

class SourceTree {
 public:
  // The node of the top folder.
  static constexpr uint64_t kTop = 1;

  virtual ~SourceTree() = default;
  // The child called `name` of the folder `folder`.
  virtual std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const = 0;
  virtual std::optional<NodeAttributes> Attributes(uint64_t node) const = 0;
  // What a listing tells of each child.
  struct Listed {
    uint64_t node = 0;
    bool folder = false;
  };
  // Hands `take` the children of `folder` from the `first`-th on, in a
  // fixed order, until it returns false. False when `folder` is not one.
  // An archive's and a folder's names stay valid as long as their trees.
  using Take = std::function<bool(std::string_view name, const Listed& child)>;
  virtual bool List(uint64_t folder, uint64_t first, const Take& take) const = 0;
  // Hands `send` the bytes of the file `file` from `offset` on, `size` of
  // them or fewer at its end, in parts that stay valid while `send` runs;
  // false, with nothing sent, when they cannot be read. Safe from several
  // threads at once.
  virtual bool Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) = 0;
  // Where the file `file` comes from (ProviderText); nothing for a folder
  // or a node that is not one.
  virtual std::optional<std::string> Provider(uint64_t file) const = 0;
};

// How a file's origin is written, in the mount's attribute and in the
// overrides command alike: an archive's entry as "ARCHIVE#NUMBER" (the
// entry's number counted from 1, as list --json gives it), a folder's file
// as the folder's path joined to the file's own path below it.
std::string ArchiveProviderText(std::string_view archive, uint32_t entryNumber);
std::string FolderProviderText(std::string_view folder, std::string_view relative, char separator);

}  // namespace btdx::mount
