// Whether the program's standard streams reach a terminal (a console on
// Windows), where a line can be redrawn in place.
#pragma once

namespace platform {

bool StandardErrorIsTerminal();

}  // namespace platform
