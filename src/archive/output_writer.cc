#include "archive/output_writer.h"

#include <string>

#include "platform/files/file.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

void MakeDirectoryLevels(const TextArray& pieces, const Text& separator, OutputDisk& disk) {
  Text current = pieces[1];
  for (int32_t k = 2; k < pieces.Count(); ++k) {
    current += separator + pieces[k];
    disk.MakeDirectory(current);
  }
}

}  // namespace

WriteResult WriteFileWithDirectories(const Text& outputPath, const FileData& data,
                                     OutputDisk& disk) {
  const Text separator(std::string(1, platform::PathSeparator()));
  const TextArray pieces = SplitText(outputPath, separator);
  const int32_t count = pieces.Count();
  if (count == 0) return {WriteOutcome::kNotCreated, "the path is empty"};
  // The file's path is joined again from the pieces, so a trailing
  // separator is gone and a lone piece is taken from the root.
  Text filePath = count > 1 ? pieces[1] : separator + pieces[1];
  for (int32_t k = 2; k <= count; ++k) filePath += separator + pieces[k];
  // Most levels exist already: the directory chain is created only when the
  // file could not be created, which leaves the same files and directories
  // as creating every level first.
  WriteResult result = disk.WriteFile(filePath, data);
  if (result.outcome == WriteOutcome::kNotCreated) {
    MakeDirectoryLevels(pieces, separator, disk);
    result = disk.WriteFile(filePath, data);
  }
  return result;
}

}  // namespace btdx
