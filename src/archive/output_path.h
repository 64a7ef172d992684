// Where extracted files go: the folder that holds the archive, joined with
// each stored name.
#pragma once

#include "runtime/values.h"

namespace btdx {

// The folder that holds the archive: the path without its trailing
// separators and its last level. A path with no separator at all names a
// file of the current folder, so its output folder is ".".
Text OutputFolderOf(const Text& archivePath);

// The output folder, a separator, then the stored name, whose "\" levels
// become levels of a native path. No further normalisation.
Text OutputPathOf(const Text& outputFolder, const Text& storedName);

// True when a level of the stored name would lead out of the output folder;
// "\" and "/" both count as separators here.
bool StoredNameLeavesFolder(const Text& storedName);

}  // namespace btdx
