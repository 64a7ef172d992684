// The folders of an extraction plan, each created and opened once, on first
// use, from its parent's handle; held open while files are written into it
// and closed when its last user is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "cli/extract_plan.h"
#include "platform/output_folder.h"

namespace btdx::cli {

class FolderTable {
 public:
  // `plan` must outlive the table. `top` is the output folder.
  FolderTable(const ExtractPlan& plan, platform::OutputFolder top);

  struct Opened {
    const platform::OutputFolder* folder = nullptr;  // null when it could not be opened
    // When null: why, and which folder of the plan refused (itself or a parent).
    platform::OutputStatus status;
    uint32_t refusedAt = 0;
  };
  // The folder, opened with its parents if it is not yet. It stays open at
  // least until this user calls Release. Safe from any thread.
  Opened Open(uint32_t id);
  // One user (a file written into it, or a folder below it) is done.
  void Release(uint32_t id);

 private:
  struct Slot {
    platform::OutputFolder folder;
    std::atomic<uint32_t> usersLeft{0};
    // Set once the folder was tried, with `folder`, `status` and
    // `refusedAt` final from then on.
    std::atomic<bool> tried{false};
    platform::OutputStatus status;
    uint32_t refusedAt = 0;
  };

  const Slot& OpenLocked(uint32_t id);
  Opened OpenedOf(uint32_t id) const;

  const ExtractPlan& plan_;
  std::mutex openMutex_;  // taken only to open a folder
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace btdx::cli
