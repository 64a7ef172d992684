// The last step of a seed-corpus generator: each seed written to the folder
// named on its command line.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace btdx::fuzzing {

using Seed = std::pair<std::string, std::string>;  // file name without ".arc", bytes

// Writes every seed of the groups as FOLDER/<name>.arc, FOLDER being the one
// argument; the generator's exit code (1 when a seed cannot be written, 2
// on a wrong command line).
int WriteSeedFolder(int argc, char** argv, std::initializer_list<std::vector<Seed>> groups);

}  // namespace btdx::fuzzing
