// Writing one extracted file, with the directory levels of its path created
// one by one.
#pragma once

#include "archive/output_disk.h"
#include "runtime/values.h"

namespace btdx {

// Splits the output path at its separators. The first piece is taken as it
// is (a drive, or empty for a path from the root); every later piece but
// the last is a directory level, created in order, failures passed over;
// the last piece is the file. The outcome is kWritten when the file was
// created and all its bytes written; otherwise it says which step failed,
// with the system's reason.
WriteResult WriteFileWithDirectories(const Text& outputPath, const FileData& data,
                                     OutputDisk& disk);

}  // namespace btdx
