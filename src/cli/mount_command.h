// btdx mount [-f] [--names ENCODING] [--cache SIZE] ARCHIVE MOUNTPOINT: the
// archive as a read-only folder, the tree that extraction would write,
// until `fusermount3 -u MOUNTPOINT`, Ctrl-C with -f, or SIGTERM.
#pragma once

#include <string>

#include "cli/console.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

struct MountOptions {
  std::string archive;
  std::string mountPoint;
  std::string encoding;     // --names
  std::string cache = "64M";  // --cache: inflated bytes kept
  bool foreground = false;  // -f
};

// 0 once the folder was mounted and is unmounted again; 1 when it was
// mounted but could not be unmounted at the end; 2 when it cannot be
// mounted (a mount point that is not an empty folder or is mounted
// already, no way to mount on this system, an archive that cannot be
// read), with nothing mounted.
int RunMount(const MountOptions& options, Console& console);

CLI::App* AddMountCommand(CLI::App& app, Console& console, int& exitCode);

}  // namespace btdx::cli
