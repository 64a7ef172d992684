// btdx overrides [--json] [--names ENCODING] SOURCE...: for archives and
// folders in order, as `btdx mount` layers them, every path that more than
// one of them provides, with each provider in order and the one shown.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct OverridesOptions {
  std::vector<std::string> sources;  // archives and folders, in order, as the user gave them
  std::string encoding;              // --names, for every archive
  bool json = false;                 // --json
};

// On standard output, in the byte order of the paths: each path on a line
// of its own, then one line a provider, indented by two blanks, the one
// shown marked "(shown)", a folder "(folder)". A provider is written as a
// mounted file's origin is: "ARCHIVE#NUMBER" for an archive's entry, the
// archive alone for its folder, the folder's path joined to the file's for
// a folder's file. 0 when every source was read (whether or not any path
// is provided twice), 2 when one cannot be read, with nothing printed.
int RunOverrides(const OverridesOptions& options, Console& console);

void AddOverridesCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
