// btdx list [-l] [--json] [--names ENCODING] ARCHIVE [PATTERN...]: the
// entries, or those that the patterns pick, from the header, records and
// name table alone (no entry's data is read).
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct ListOptions {
  std::string archive;   // as the user gave it
  bool details = false;  // -l: size, packed size, name, and a total
  bool json = false;
  std::string names;     // --names: encoding of the stored names, empty for the bytes
  std::vector<std::string> patterns;  // as extract takes them; none: every entry
};

// 0 whenever the archive opens and each pattern picks an entry; 1 when one
// picks none (the others' entries are listed); 2 when the archive cannot be
// read as one.
int RunList(const ListOptions& options, Console& console);

void AddListCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
