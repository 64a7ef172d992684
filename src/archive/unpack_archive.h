// The program's one job: unpack one archive beside itself.
#pragma once

#include "runtime/values.h"

namespace btdx {

// Checks the header, reads the name table, then prints one listing line per
// file and writes the file below the folder that holds the archive. Every
// outcome shows on standard output and on disk only; nothing is returned.
void UnpackArchive(const Text& path);

}  // namespace btdx
