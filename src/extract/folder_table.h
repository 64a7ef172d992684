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
    OutputStatus status;
    uint32_t refusedAt = 0;
  };
  // The folder, opened with its parents if it is not yet. It stays open at
  // least until this user calls Release. Safe from any thread.
  Opened Open(uint32_t id);
  // One user (a file written into it, or a folder below it) is done.
  void Release(uint32_t id);

 private:
  struct Slot {
    std::unique_ptr<OutputDir> folder;
    std::atomic<uint32_t> usersLeft{0};
    // Set once the folder was tried, with `folder` final from then on.
    std::atomic<bool> tried{false};
  };
  struct Refusal {
    OutputStatus status;
    uint32_t refusedAt;
  };

  void OpenLocked(uint32_t id);
  Opened OpenedOf(uint32_t id) const;

  const format::EntryPaths& paths_;
  std::unique_ptr<Slot[]> slots_;
  mutable std::mutex mutex_;  // taken to open a folder, and for refusals_
  std::map<uint32_t, Refusal> refusals_;  // folders that could not be opened
};

}  // namespace btdx::extract
