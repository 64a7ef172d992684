/*
 * Rewrites an absolute path byte by byte: /work/a becomes Z:\work\a.
 */
#include "support/wine_path.h"

namespace btdx::testing {

std::string WindowsPathOf(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

}  // namespace btdx::testing
