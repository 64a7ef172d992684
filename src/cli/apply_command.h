// btdx apply [-q] DIR [ARCHIVE]: the edits that a mount took into the
// write folder DIR (btdx mount -w DIR) written into one of its archives,
// the top one by default: the files of DIR/files go in as `btdx update -C
// DIR/files ARCHIVE FILE...` writes them, and the archive's entries at the
// paths of DIR/removed (and below them) go as `btdx delete ARCHIVE
// PATTERN...` removes them, first. With both to do, both are done on a
// copy beside the archive that replaces it once whole: an interruption or
// a failure leaves the archive as it was. Refused when the archive is not
// the size and time that DIR recorded when the edits began, or while a
// mount holds DIR.
#pragma once

#include <string>
#include <vector>

#include "cli/archive_writing.h"
#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct ApplyOptions {
  std::string writeFolder;  // DIR
  std::string archive;      // empty: the top archive DIR recorded
  bool quiet = false;       // -q
};

int RunApply(const ApplyOptions& options, Console& console);
int RunApply(const ApplyOptions& options, Console& console, const WriteSeams& seams);

void AddApplyCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
