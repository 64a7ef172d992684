// What the engine tells while it works, and asks: the one who runs it
// decides what is shown (the engine prints nothing).
#pragma once

#include <cstdint>
#include <string>

namespace btdx::create {

struct PlanEntry;

struct ProgressCounts {
  uint64_t entriesDone = 0, entriesTotal = 0;
  uint64_t bytesDone = 0, bytesTotal = 0;
};

class Observer {
 public:
  virtual ~Observer() = default;
  // The entry at `position` is in the archive, in record order.
  virtual void EntryStored(const PlanEntry& /*entry*/, uint32_t /*position*/) {}
  // A file cannot go in: no archive will be written. `path` as given or
  // found, its levels joined by "/".
  virtual void FileRefused(const std::string& /*path*/, const std::string& /*reason*/) {}
  // Something is left out on purpose (a link to a folder, a special file).
  virtual void PassedOver(const std::string& /*path*/, const std::string& /*why*/) {}
  // A folder with nothing in it: an archive holds files only, so nothing
  // of it is stored.
  virtual void EmptyFolder(const std::string& /*path*/) {}
  virtual void Progress(const ProgressCounts& /*counts*/) {}
  // Asked often; true stops the work (Ctrl-C).
  virtual bool ShouldStop() { return false; }
};

}  // namespace btdx::create
