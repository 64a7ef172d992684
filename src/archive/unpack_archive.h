// The program's one job: unpack one archive beside itself.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace btdx {

// Checks the header, reads the name table, then prints one listing line per
// file and writes the file below the folder that holds the archive. Every
// outcome shows on standard output and on disk only; nothing is returned.
void UnpackArchive(const Text& path);

// Instead of UnpackArchive, when the path came in without some of its
// characters (code page `codePage` has none for them, and the system wrote
// "?" or a look-alike in their place): one line on standard error says that
// the archive is not opened, and nothing is read.
void ReportPathOutsideCodePage(const Text& path, uint32_t codePage);

}  // namespace btdx
