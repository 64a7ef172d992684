// The folders of an extraction, each made and opened once, on first use,
// from its parent's handle; held open while files are written into it and
// closed when its last user is done. A few bytes a folder: a name of tens
// of thousands of levels costs no more than its levels.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "extract/output_tree.h"
#include "format/entry_paths.h"

namespace btdx::extract {

class FolderTable {
 public:
  // `paths` must outlive the table. `top` is the output folder.
  FolderTable(const format::EntryPaths& paths, std::unique_ptr<OutputDir> top);

  struct Opened {
    const OutputDir* folder = nullptr;  // null when it could not be opened
    // When null: why, and which folder refused (itself or a parent).
    Error refusal;
    uint32_t refusedAt = 0;
  };
  // The folder, opened with its parents if it is not yet. It stays open at
  // least until this user calls Release. Safe from any thread.
  Opened Open(uint32_t id);
  // One user (a file written into it, or a folder below it) is done.
  void Release(uint32_t id);

 private:
  // What became of a folder: not tried yet, open, or refused (and by
  // which folder: itself or the parent that could not be opened).
  static constexpr uint32_t kUntried = 0;
  static constexpr uint32_t kOpen = 1;
  static constexpr uint32_t RefusedBy(uint32_t id) { return id + 2; }

  struct Slot {
    std::unique_ptr<OutputDir> folder;  // final once `state` is not kUntried
    std::atomic<uint32_t> usersLeft{0};
    std::atomic<uint32_t> state{kUntried};
  };

  void OpenLocked(uint32_t id);
  Opened OpenedOf(uint32_t id) const;

  const format::EntryPaths& paths_;
  std::unique_ptr<Slot[]> slots_;
  mutable std::mutex mutex_;  // taken to open a folder, and for refusals_
  // Why each folder that refused did so; the folders below it only point
  // at it, so a refusal high in a deep name is kept once.
  std::map<uint32_t, Error> refusals_;
};

}  // namespace btdx::extract
