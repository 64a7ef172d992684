// Where a command writes: its standard output and standard error, and
// whether the error stream is a terminal (progress is drawn only there).
#pragma once

#include <ostream>

namespace btdx::cli {

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errorIsTerminal = false;
};

}  // namespace btdx::cli
