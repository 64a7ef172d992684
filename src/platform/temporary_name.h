// Names for files that are still being written.
#pragma once

#include <string>

namespace platform {

// A fresh name, different on each call and unlikely in any archive:
// ".btdx-" and sixteen hexadecimal digits, then ".part".
std::string TemporaryName();

}  // namespace platform
