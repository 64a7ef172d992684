#include "mount/source_tree.h"

namespace btdx::mount {

std::string ArchiveProviderText(std::string_view archive, uint32_t entryNumber) {
  return std::string(archive) + "#" + std::to_string(entryNumber);
}

std::string FolderProviderText(std::string_view folder, std::string_view relative, char separator) {
  std::string text(folder);
  if (!text.empty() && text.back() != separator && text.back() != '/') text += separator;
  text += relative;
  return text;
}

}  // namespace btdx::mount
