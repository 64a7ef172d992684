#include "archive/output_path.h"

#include <string>

#include "platform/files/file.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

constexpr char kStoredSeparator = '\\';

Text NativeSeparator() { return Text(std::string(1, platform::PathSeparator())); }

}  // namespace

Text OutputFolderOf(const Text& archivePath) {
  const Text separator = NativeSeparator();
  Text folder = archivePath;
  // Trailing separators go first, or the search below would find one of them.
  while (!folder.IsEmpty() && TextRight(folder, 1) == separator) {
    folder = TextLeft(folder, TextLength(folder) - 1);
  }
  const int32_t last = FindTextReverse(folder, separator);
  // Joined to "" the stored names would land below the root of the file
  // system instead of beside the archive.
  if (last == -1) return Text(".");
  return TextLeft(folder, last - 1);
}

Text OutputPathOf(const Text& outputFolder, const Text& storedName) {
  std::string name = storedName.Bytes();
  for (char& byte : name) {
    if (byte == kStoredSeparator) byte = platform::PathSeparator();
  }
  return outputFolder + NativeSeparator() + Text(name);
}

bool StoredNameLeavesFolder(const Text& storedName) {
  const std::string_view name = storedName.View();
  size_t start = 0;
  // With `<=` the empty level after a trailing separator is tested too; "a\.." gives "a", then
  // "..", after which start is 5, past the size of 4.
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("\\/", start), name.size());
    if (platform::IsEscapingPathLevel(name.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace btdx
