#include "path_list.h"

namespace btdx::path_list {

Edited WithFolder(std::wstring_view path, std::wstring_view folder, const NamesFolder& namesFolder) {
  for (size_t start = 0;;) {
    const size_t end = path.find(L';', start);
    const std::wstring_view entry = path.substr(start, end == std::wstring_view::npos ? end : end - start);
    if (!entry.empty() && namesFolder(entry)) return {std::wstring(path), false};
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  std::wstring added(path);
  if (path.empty()) {
    added = folder;
  } else if (path.back() == L';') {
    added.append(folder).push_back(L';');
  } else {
    added.append(L";").append(folder);
  }
  return {std::move(added), true};
}

Edited WithoutFolder(std::wstring_view path, std::wstring_view folder) {
  size_t found = std::wstring_view::npos;  // where the last such entry starts
  for (size_t start = 0;;) {
    const size_t end = path.find(L';', start);
    if (path.substr(start, end == std::wstring_view::npos ? end : end - start) == folder) found = start;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  if (found == std::wstring_view::npos) return {std::wstring(path), false};
  std::wstring left(path);
  const size_t after = found + folder.size();
  if (after < path.size()) {
    left.erase(found, folder.size() + 1);  // the entry and the ';' after it
  } else if (found > 0) {
    left.erase(found - 1);  // the ';' before it and the entry, the last
  } else {
    left.clear();  // it was the only entry
  }
  return {std::move(left), true};
}

bool FitsOnPath(std::wstring_view folder) {
  return !folder.empty() && folder.find_first_of(L";\"") == std::wstring_view::npos;
}

std::wstring_view Undecorated(std::wstring_view entry) {
  if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
    entry = entry.substr(1, entry.size() - 2);
  }
  while (entry.size() > 1 && (entry.back() == L'\\' || entry.back() == L'/')) entry.remove_suffix(1);
  return entry;
}

}  // namespace btdx::path_list
