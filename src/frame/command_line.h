// The command line, split by the program's own rules into its arguments.
#pragma once

#include "runtime/values.h"

namespace btdx {

// Splits a whole command line: skips the program name, then collects blank-
// or tab-separated words and double-quoted texts. There are no escapes, and
// the second byte of a double-byte character never ends an argument.
TextArray SplitCommandLine(const Text& commandLine);

// Replaces `arguments` (releasing what it held) with the arguments of this
// process, without the program name, from element 1 on.
void GetCommandArguments(TextArray& arguments);

}  // namespace btdx
