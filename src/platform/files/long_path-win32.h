// The long form of a path for the UTF-16 file interface, which lifts the
// system's usual limit on the length of a path.
#pragma once

#include <string>
#include <string_view>

namespace btdx::platform {

// A path that starts with "." is used as it is (the system resolves it).
// Drive paths get "\\?\" in front, network paths (\\server\share\...) the
// long form "\\?\UNC\server\share\...", both with "/" turned into "\"; paths
// already in the long or device form stay as they are. Any other relative
// path (a bare file name, "dir\file", "\file", "C:file"), and a full path with
// a "." or ".." level, is made absolute first, since the long form is never
// resolved against the current folder and takes such levels as names.
std::u16string LongPathOf(std::u16string_view path);

}  // namespace btdx::platform
