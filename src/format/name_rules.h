// What a stored name means as a path: its levels, and whether writing it
// could reach outside the folder it is extracted into. The unpacker and the
// companion command share these rules.
#pragma once

#include <string_view>
#include <vector>

namespace btdx::format {

// The levels of a stored name: "\" and "/" both separate them; empty levels
// (doubled, leading or trailing separators) are dropped.
std::vector<std::string_view> NameLevels(std::string_view storedName);

// True when a level leads out of the output folder (".." and, where the
// system reads them so, drive, stream and device forms), or when nothing is
// left once the separators are dropped.
bool IsUnsafeName(std::string_view storedName);

}  // namespace btdx::format
