// Checking an archive from end to end, as `btdx verify` does: every
// entry's bytes read through (in bounds, a packed one inflating to exactly
// its size with nothing left over) and every name checked for safety, in
// both its stored and its decoded form. Prints nothing: each problem goes
// to the caller's report, in record order, a name's before its bytes'.
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "format/archive.h"
#include "format/name_decoder.h"
#include "format/name_rules.h"

namespace btdx::format {

struct Verification {
  uint32_t entries = 0;
  uint32_t damaged = 0;  // entries whose bytes cannot be read through
  uint32_t unsafe = 0;   // entries whose name is unsafe under the rules
  bool stopped = false;  // the caller asked to stop before the last entry
  bool sound() const { return damaged == 0 && unsafe == 0; }
};

// Told of each problem: an unsafe name as kUnsafeName (UnsafeReason's
// words), bytes that cannot be read through as the reader's error. Called
// on the caller's thread.
using VerifyReport = std::function<void(const Entry& entry, const Error& problem)>;

// Names are decoded by `names` and judged by `rules` (the system's where
// the entries would be written). `stop`, when given, is asked before each
// entry whether to end the check there.
Verification VerifyArchive(const Archive& archive, const NameDecoder& names, const PathRules& rules,
                           const VerifyReport& report, const std::function<bool()>& stop = {});

}  // namespace btdx::format
