// The exit codes that every command shares.
#pragma once

namespace btdx::cli {

enum ExitCode : int {
  kDone = 0,         // everything asked for was done
  kSomeFailed = 1,   // some entry damaged, unsafe, missing, refused or not written
  kUsage = 2,        // usage error; archive that cannot be opened, is not one, or whose name table is damaged
  kSignalled = 128,  // plus the number of the signal that stopped the command (130 for Ctrl-C)
};

}  // namespace btdx::cli
