// The archives that the end-to-end tests unpack, with what the program must
// print and write for each. Every build of the program is run on the same
// catalogue.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace btdx::testing {

// Relative path ("/" between levels) to content; a directory is its path
// with a trailing "/" and empty content. The archive itself is left out.
using Tree = std::map<std::string, std::string>;

struct ArchiveCase {
  std::string title;
  std::string archiveBytes;
  std::string expectedOut;  // exact standard output
  Tree expectedTree;
  std::string expectedErrPart;  // empty: nothing on standard error
};

// A case shows as its title in test names and messages.
inline void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.title; }

std::vector<ArchiveCase> ArchiveCases();

// Everything below `folder` except the file `except`.
Tree TreeBelow(const std::filesystem::path& folder, const std::string& except);

// The bundled sample, examples/sample.arc: a few small files in two levels.
std::string SampleArchive();

// The message of a broken name table, with its line end.
std::string BrokenNameTableLine();

}  // namespace btdx::testing
