// btdx extract [-C DIR] [-k] [-q] [-v] [-j N] [--strip-components N] [--names ENCODING] ARCHIVE [PATTERN...]
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/clock.h"
#include "cli/console.h"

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
  unsigned stripLevels = 0;            // --strip-components: leading levels dropped
};

// The outside world that an extraction consults: the time, for the
// progress line, and which signal (if any) asked it to stop (0: none).
struct ExtractSeams {
  const Clock& clock;
  std::function<int()> interruption;
};

// With the system's clock and the signals that end a session.
int RunExtract(const ExtractOptions& options, Console& console);
int RunExtract(const ExtractOptions& options, Console& console, const ExtractSeams& seams);

void AddExtractCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
