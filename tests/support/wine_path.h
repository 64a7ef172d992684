// Paths of the build machine as Windows programs under Wine see them.
#pragma once

#include <string>

namespace btdx::testing {

// An absolute path ("/work/...") names the same file on drive Z:, which Wine
// maps to the root of the file system, with "\" between its levels. Any
// other path is returned as it is.
std::string WindowsPathOf(std::string path);

}  // namespace btdx::testing
