// btdx delete [-n] [-v] [-q] ARCHIVE PATTERN...
#pragma once

#include <string>
#include <vector>

#include "cli/archive_writing.h"

namespace CLI {
class App;
}

namespace btdx::cli {

struct DeleteOptions {
  std::string archive;
  bool verbose = false;  // each removed name
  bool quiet = false;
  bool dryRun = false;   // -n: each name that would go, and no change
  std::vector<std::string> patterns;
};

int RunDelete(const DeleteOptions& options, Console& console);
int RunDelete(const DeleteOptions& options, Console& console, const WriteSeams& seams);

void AddDeleteCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
