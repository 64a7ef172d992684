// The PATH as the registry keeps it: entries separated by ';'. The
// installer adds its folder as one entry and its uninstaller takes that
// entry away again; both edit the text in place, so that every other entry
// keeps its bytes (case, a trailing '\', an empty entry, a '%VARIABLE%').
// Knows nothing of the registry: btdx-path reads and writes the value.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace btdx::path_list {

struct Edited {
  std::wstring path;
  bool changed = false;
};

// Whether an entry names the folder being added, as Windows would find
// programs through it (case, quotes, a trailing '\' or a variable aside).
using NamesFolder = std::function<bool(std::wstring_view entry)>;

// The PATH with the folder as its last entry, or unchanged when some
// entry names it already. A ';' that ends the PATH ends it still
// ("A;" gives "A;FOLDER;"), so that WithoutFolder gives back every byte.
// REQUIRES: FitsOnPath(folder).
Edited WithFolder(std::wstring_view path, std::wstring_view folder, const NamesFolder& namesFolder);

// The PATH without the last entry that is the folder exactly, together
// with the ';' after it (or, when it is the last entry, the one before
// it); unchanged when no entry is. An entry that differs from the folder
// in any way was not put there by WithFolder and stays.
// REQUIRES: FitsOnPath(folder).
Edited WithoutFolder(std::wstring_view path, std::wstring_view folder);

// A folder that can stand in the PATH as one entry without quotes: not
// empty, no ';' and no '"'.
bool FitsOnPath(std::wstring_view folder);

// An entry without the quotes around it and the '\' after it, the form in
// which two entries that name one folder are compared.
std::wstring_view Undecorated(std::wstring_view entry);

}  // namespace btdx::path_list
