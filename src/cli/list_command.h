// btdx list [-l] [--json] [--names ENCODING] ARCHIVE: the entries, from the
// header, records and name table alone (no entry's data is read).
#pragma once

#include <string>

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
};

// 0 whenever the archive opens; 2 when it cannot be read as one.
int RunList(const ListOptions& options, Console& console);

void AddListCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
