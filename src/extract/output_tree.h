// The tree an extraction writes into, in the extraction's own words: a
// folder opens its child folders one level at a time and makes files that
// get their name only when complete. The system's tree is made of
// platform::OutputFolder and PendingFile; tests put a fake in its place to
// stage a full disk, a folder that cannot be written or a link that
// appears at a level.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "format/byte_source.h"

namespace btdx::extract {

// A file being written that has no name yet; removed unless committed.
// Failures are errors: kNoSpace for a full disk, kStopped when a copy was
// told to stop, kExists when Commit kept what stood there, kIo otherwise.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual Status Append(std::span<const char> bytes) = 0;
  // Copies `count` bytes of `source` at `sourceOffset` into this file at
  // `targetOffset`, calling `pieceDone(length)` after each piece (false
  // stops the copy: kStopped). A source that ends early fails the copy.
  // Several threads may copy into ranges that do not overlap.
  virtual Status CopyRange(const format::ByteSource& source, uint64_t sourceOffset, uint64_t count,
                           uint64_t targetOffset, const std::function<bool(uint64_t)>& pieceDone) = 0;
  // Names the complete file in its folder; with `replace` whatever stands
  // there is replaced (a link itself, never what it points to), otherwise
  // kExists.
  virtual Status Commit(std::string_view name, bool replace) = 0;
};

class OutputDir {
 public:
  virtual ~OutputDir() = default;
  // The folder `level` in this one, made when missing; never through a
  // link (kLinkInTheWay) nor over a file (kNotAFolder).
  virtual Result<std::unique_ptr<OutputDir>> OpenChild(std::string_view level) const = 0;
  // Whether anything stands at `name` here.
  virtual bool Holds(std::string_view name) const = 0;
  // A new file here without its name yet. This folder must stay open while
  // the file is pending.
  virtual Result<std::unique_ptr<OutputFile>> CreatePending() const = 0;
};

}  // namespace btdx::extract
