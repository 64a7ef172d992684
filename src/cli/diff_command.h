// btdx diff [--names ENCODING] ARCHIVE1 ARCHIVE2: the entries that only one
// of the two writes, and those whose bytes differ, matched by the path
// that extracting writes each at.
#pragma once

#include <string>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct DiffOptions {
  std::string first, second;  // as the user gave them
  std::string encoding;       // --names, for both
};

// One line per difference on standard output, in the first archive's
// record order, then the second's: "only in ARCHIVE: NAME" or "differs:
// NAME". Entries that extracting would not write (superseded by a later
// record of their path, unsafe, or where other entries need a folder) take
// no part. 0 when the two write the same files with the same bytes, 1 when
// they differ, 2 when either cannot be read as an archive or an entry
// compared is damaged.
int RunDiff(const DiffOptions& options, Console& console);

void AddDiffCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
