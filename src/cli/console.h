// Where a command writes: its standard output and standard error, and
// which of them is a terminal (progress is drawn only on one, and names
// are shown escaped there).
#pragma once

#include <ostream>

namespace btdx::cli {

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errorIsTerminal = false;
  bool outputIsTerminal = false;
};

}  // namespace btdx::cli
