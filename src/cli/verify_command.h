// btdx verify [--names ENCODING] ARCHIVE: every entry read through (in
// bounds, inflating to exactly its size, nothing left over) and every name
// checked for safety.
#pragma once

#include <string>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct VerifyOptions {
  std::string archive;
  std::string encoding;  // --names
};

// One line per problem on standard error, "btdx: ARCHIVE: entry I NAME:
// REASON", then "N entries, M damaged, K unsafe" on standard output. 0 when
// all entries are sound and safe, 1 otherwise, 2 when the archive cannot be
// read as one.
int RunVerify(const VerifyOptions& options, Console& console);

void AddVerifyCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
