// The promises that the whole-format reader and the commands built on it
// make for any file, however damaged: checked on one archive file by the
// fuzz target fuzz_read and by the replay of its seeds in the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace btdx::fuzzing {

// Opens the file as an archive, reads every entry (once with each inflater
// built in, which must agree), lists it as JSON and verifies it; one line
// per broken promise, empty when all were kept.
std::vector<std::string> BrokenReadPromises(const std::filesystem::path& archive);

}  // namespace btdx::fuzzing
