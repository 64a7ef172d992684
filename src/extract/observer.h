// What an extraction tells the one who runs it, as it goes. Entries are
// reported in record order, from the thread that called Extract, whatever
// the number of workers; ShouldStop may be asked from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/entry.h"

namespace btdx::extract {

struct Progress {
  uint64_t entriesDone = 0, entriesTotal = 0;
  uint64_t bytesDone = 0, bytesTotal = 0;
};

// Why an entry was not written: `reason` in full, and `cause`, the same
// without what belongs to this entry alone (a folder's path, its sizes),
// so that refusals of one cause can be told together. Damage is each
// entry's own (`damaged`): its reason is worth telling every time.
struct Refusal {
  std::string reason;
  std::string cause;
  bool damaged = false;
};

class Observer {
 public:
  virtual ~Observer() = default;
  // The entry's file stands complete at `path` (relative to the output
  // folder, levels joined by the system's separator; empty unless the
  // observer wants paths).
  virtual void EntryWritten(const format::Entry& entry, std::string_view path) = 0;
  virtual bool WantsPaths() const { return false; }
  // Something stood at the entry's path already and is kept (keep); `path`
  // as for EntryWritten.
  virtual void EntryKept(const format::Entry& /*entry*/, std::string_view /*path*/) {}
  // The entry was not written, and why.
  virtual void EntryRefused(const format::Entry& entry, const Refusal& refusal) = 0;
  // Called often while work goes on: at least every tenth of a second.
  virtual void Progress(const extract::Progress& progress) = 0;
  // Whether to stop as soon as possible (leaving no file half written).
  virtual bool ShouldStop() = 0;
};

struct Summary {
  uint32_t written = 0;
  uint32_t kept = 0;     // passed over, something standing at their path (keep)
  uint32_t refused = 0;  // unsafe, in the way, damaged or not written
  // Not tried: the disk filled up first. Nothing is tried after a write
  // that finds the disk full, which every later write would find too.
  uint32_t untried = 0;
  bool diskFull = false;
  bool stopped = false;  // the observer asked to stop before the end
};

}  // namespace btdx::extract
