// btdx mount [-f] [-w DIR] [--names ENCODING] [--cache SIZE] SOURCE... MOUNTPOINT:
// archives and folders as one folder, the tree that extracting them in
// order over one another would write, until `fusermount3 -u MOUNTPOINT`,
// Ctrl-C with -f, or SIGTERM. Read-only, unless -w names a write folder
// (mount/written_tree.h) that takes the edits.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct MountOptions {
  std::vector<std::string> sources;  // archives and folders, in order
  std::string mountPoint;
  std::string encoding;     // --names
  std::string cache = "64M";  // --cache: inflated bytes kept
  bool foreground = false;  // -f
  std::string writeFolder;  // -w: the folder that takes edits; empty: read-only
};

// 0 once the folder was mounted and is unmounted again; 1 when it was
// mounted but could not be unmounted at the end; 2 when it cannot be
// mounted (a mount point that is not an empty folder or is mounted
// already, no way to mount on this system, a source that cannot be
// read), with nothing mounted.
int RunMount(const MountOptions& options, Console& console);

class HelpLayout;

CLI::App* AddMountCommand(CLI::App& app, Console& console, int& exitCode, HelpLayout& layout);

}  // namespace btdx::cli
