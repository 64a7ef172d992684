#include "support/special_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace btdx::testing {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool RunsAsRoot() { return ::geteuid() == 0; }

}  // namespace btdx::testing
