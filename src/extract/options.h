// How an extraction runs: what it does with files already there, how many
// workers it takes, and the sizes that steer its work (options with the
// sizes that suit real archives, so that tests reach each path with small
// data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace btdx::extract {

struct Options {
  bool keep = false;     // leave what stands at a path, and pass over its entry
  unsigned workers = 1;  // at least 1

  // A worker takes the files of one folder a run at a time (two workers in
  // one folder wait for each other at each file they name there); a run
  // ends at this many files or bytes, so that the workers finish together.
  size_t runFiles = 64;
  uint64_t runBytes = uint64_t{8} << 20;
  // Stored entries below this size that lie side by side in the archive
  // (gaps of at most readAheadGap) are read together, up to readAheadLimit.
  uint64_t readTogetherBelow = uint64_t{64} << 10;
  uint64_t readAheadGap = uint64_t{4} << 10;
  uint64_t readAheadLimit = uint64_t{1} << 20;
};

}  // namespace btdx::extract
