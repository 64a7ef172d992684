// btdx cat [--names ENCODING] ARCHIVE NAME...: the named entries' bytes,
// inflated when packed, to standard output in the order given; a name that
// is a wildcard, those of the entries it picks.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct CatOptions {
  std::string archive;
  std::vector<std::string> names;  // matched without regard to ASCII case, "/" and "\" alike
  std::string encoding;            // --names
};

// 0 when every name was found and written; 1 when one was missing (or a
// pattern picked nothing), damaged
// or could not be written (the others are still written); 2 when the
// archive cannot be read as one.
int RunCat(const CatOptions& options, Console& console);

void AddCatCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
