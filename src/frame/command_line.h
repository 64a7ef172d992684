// The command line, split by the program's own rules into its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/values.h"

namespace btdx {

// Splits a whole command line: skips the program name, then collects blank-
// or tab-separated words and double-quoted texts. There are no escapes, and
// the second byte of a double-byte character never ends an argument.
TextArray SplitCommandLine(const Text& commandLine);

// For each argument of `commandLine`, split as SplitCommandLine splits it,
// whether none of its bytes is marked in `lostBytes` (one flag a byte of the
// line; bytes beyond its end are not marked).
std::vector<bool> ArgumentsCameThrough(const Text& commandLine,
                                       const std::vector<bool>& lostBytes);

// The arguments of this process, without the program name.
struct CommandArguments {
  TextArray texts;  // from element 1 on
  // One flag an argument, in order: false for one that holds a character
  // the system code page has no bytes for. The system wrote "?" or a
  // look-alike in its place, so the text names another file or none.
  std::vector<bool> cameThrough;
  uint32_t codePage = 0;  // the code page the texts are in

  bool CameThrough(int32_t number) const {
    return cameThrough[static_cast<size_t>(number - 1)];
  }
};
CommandArguments GetCommandArguments();

}  // namespace btdx
