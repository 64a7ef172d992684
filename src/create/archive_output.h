// Where the engine puts the archive it writes, in its own words: bytes
// written at an offset, the stored bytes of entries of an earlier archive
// copied into place, the length set once the tail is written. The system's
// file (system_archive_output.h) and the tests' fake in memory stand
// behind it. Calls may come from several threads at once, on ranges that do
// not overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"
#include "format/archive.h"
#include "format/entry.h"

namespace btdx::create {

class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;

  // Writes all of `bytes` at `offset`. A full disk is kNoSpace.
  virtual Status WriteAt(std::span<const char> bytes, uint64_t offset) = 0;

  // Called after each piece of a copy with that piece's length; false stops
  // the copy.
  using PieceDone = std::function<bool(uint64_t length)>;
  // Copies `count` bytes of `archive`'s stored data from where `first`'s
  // begins (entries that lie side by side there, copied as one range) to
  // `offset`, in bounded pieces. kStopped when `pieceDone` said so; an
  // archive that ends early fails the copy.
  virtual Status CopyStored(const format::Archive& archive, const format::Entry& first, uint64_t count,
                            uint64_t offset, const PieceDone& pieceDone) = 0;

  // Makes the archive `length` bytes long, cutting or extending it.
  virtual Status SetLength(uint64_t length) = 0;
};

}  // namespace btdx::create
