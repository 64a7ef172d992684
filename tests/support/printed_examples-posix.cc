#include "support/printed_examples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/child_process.h"

namespace btdx::testing {
namespace fs = std::filesystem;

namespace {

// Where the section under `heading` begins and ends in `text`: npos twice
// when there is none.
std::pair<size_t, size_t> SectionBounds(const std::string& text, const std::string& heading) {
  const size_t start = text.rfind(heading + "\n", 0) == 0 ? 0 : text.find("\n" + heading + "\n");
  if (start == std::string::npos) return {std::string::npos, std::string::npos};
  const size_t begin = start == 0 ? 0 : start + 1;
  const std::string level = heading.substr(0, heading.find(' '));  // "##"
  size_t end = begin + heading.size() + 1;
  while ((end = text.find("\n#", end)) != std::string::npos) {
    const size_t hashes = text.find_first_not_of('#', end + 1) - (end + 1);
    if (hashes <= level.size() && text[end + 1 + hashes] == ' ') break;
    ++end;
  }
  return {begin, end == std::string::npos ? text.size() : end + 1};
}

}  // namespace

std::string SectionOf(const std::string& text, const std::string& heading) {
  const auto [begin, end] = SectionBounds(text, heading);
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

std::string WithoutSection(const std::string& text, const std::string& heading) {
  const auto [begin, end] = SectionBounds(text, heading);
  return begin == std::string::npos ? text : text.substr(0, begin) + text.substr(end);
}

std::vector<PrintedExample> PrintedExamples(const std::string& text) {
  std::vector<PrintedExample> examples;
  std::istringstream in(text);
  bool printing = false;
  int block = 0;
  for (std::string line; std::getline(in, line);) {
    // Tested before the plain indent, which a command line has too and would otherwise be taken as
    // output. The four spaces, the "$" and the space are the six characters cut off.
    if (line.starts_with("    $ ")) {
      examples.push_back({line.substr(6), {}, block});
      printing = true;
    } else if (printing && line.starts_with("    ")) {
      examples.back().out += line.substr(4) + "\n";
    } else {
      printing = false;
      // Only an empty line starts a new block; unindented text ends the output but leaves the
      // number as it is.
      if (line.empty()) ++block;
    }
  }
  return examples;
}

namespace {

// The lines as a terminal shows them: a CR before the line's end (the
// unpacker ends its lines so) shows nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Matches shown[i..] against printed[j..]; "..." takes any run of lines.
bool Matches(const std::vector<std::string>& shown, size_t i, const std::vector<std::string>& printed, size_t j) {
  if (i == shown.size()) return j == printed.size();
  if (shown[i] == "...") {
    // Tries the shortest run first, an empty one included. For "a", "...", "c" against "a", "b",
    // "c", k = 1 sets "c" against "b" and fails, and k = 2 matches.
    for (size_t k = j; k <= printed.size(); ++k) {
      if (Matches(shown, i + 1, printed, k)) return true;
    }
    return false;
  }
  return j < printed.size() && shown[i] == printed[j] && Matches(shown, i + 1, printed, j + 1);
}

}  // namespace

bool PrintedAsShown(const std::string& shown, const std::string& printed) {
  // Splitting into lines hides whether the last one was ended, so output that lacks its final
  // newline is refused here.
  if (!printed.empty() && !printed.ends_with('\n')) return false;
  return Matches(Lines(shown), 0, Lines(printed), 0);
}

bool CanMount() {
  return fs::exists("/dev/fuse") && RunChild({"/usr/bin/id", "-u"}).out == "0\n" && fs::exists("/bin/fusermount3");
}

void RunPrintedExamples(const std::vector<PrintedExample>& examples, const fs::path& folder) {
  std::set<int> mounting;
  for (const PrintedExample& example : examples) {
    if (example.command.find("btdx mount") != std::string::npos) mounting.insert(example.block);
  }
  const bool canMount = CanMount();
  ChildOptions options;
  options.workingFolder = folder;
  const std::string path = "PATH='" + fs::path(BTDX_PROGRAM_PATH).parent_path().string() + "':\"$PATH\"; ";
  for (const PrintedExample& example : examples) {
    if (!canMount && mounting.contains(example.block)) continue;
    const ChildResult result = RunChild({"/bin/sh", "-c", path + example.command}, options);
    EXPECT_EQ(result.exitCode, 0) << example.command << ": " << result.err;
    EXPECT_TRUE(PrintedAsShown(example.out, result.out))
        << example.command << "\nshown:\n" << example.out << "printed:\n" << result.out;
    EXPECT_EQ(result.err, "") << example.command;
  }
  // A mount that an example left behind goes before the folder does.
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string below = " " + folder.string() + "/";
  for (std::string line; std::getline(mounts, line);) {
    // The slash at the end of `below` keeps out the folder itself and neighbours whose names
    // merely start the same. The mount point runs from after the space at `at` to the next space:
    // with spaces at 10 and 21, the 10 characters from 11.
    const size_t at = line.find(below);
    if (at != std::string::npos) {
      RunChild({"/bin/fusermount3", "-uz", line.substr(at + 1, line.find(' ', at + 1) - at - 1)});
    }
  }
}

}  // namespace btdx::testing
