// btdx extract [-C DIR] [-k] [-q] [-v] [-j N] [--names ENCODING] ARCHIVE [PATTERN...]
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/extraction.h"

namespace CLI {
class App;
}

namespace btdx::cli {

struct ExtractOptions {
  std::string archive;                 // as the user gave it
  std::string folder = ".";            // -C: where the files go
  bool keep = false;                   // -k
  bool quiet = false;                  // -q
  bool verbose = false;                // -v
  unsigned jobs = 0;                   // -j; 0: one worker per processor
  std::string encoding;                // --names: the code page of stored names; empty: bytes
  std::vector<std::string> patterns;   // none: every entry
};

// With the system's clock and Ctrl-C.
int RunExtract(const ExtractOptions& options, Console& console);
int RunExtract(const ExtractOptions& options, Console& console, const ExtractSeams& seams);

void AddExtractCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
