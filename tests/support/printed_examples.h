// The examples that a text shows as typed at a shell prompt, run as printed:
// the README's and the manual page's, whose tests hold each line that the
// text says a command prints to what the built program prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace btdx::testing {

// One example: a command as typed after "$ ", the lines it prints, and the
// block of examples it stands in (examples without a blank line between
// them share one).
struct PrintedExample {
  std::string command;
  std::string out;
  int block = 0;
};

// The examples of a text: its indented lines that start with "$ " are
// typed; the indented lines under one, up to the next "$ " or a line that is
// not indented, are what it prints. A printed line "..." stands for any
// number of lines.
std::vector<PrintedExample> PrintedExamples(const std::string& text);

// The section of a Markdown text under the heading line `heading` ("##
// Embedding"), up to the next heading of its level or above; and the text
// without it.
std::string SectionOf(const std::string& text, const std::string& heading);
std::string WithoutSection(const std::string& text, const std::string& heading);

// Whether `printed`, as an example shows it (with "..." lines), is what a
// command printed.
bool PrintedAsShown(const std::string& shown, const std::string& printed);

// Whether this run can mount: /dev/fuse, fusermount3 and root.
bool CanMount();

// Runs the examples in order with /bin/sh in `folder`, the built programs
// first on the PATH, each expected to exit 0, print what the example
// shows and nothing on standard error. Without a way to mount, the blocks
// that mount are left out. Mounts left below `folder` are undone at the end.
void RunPrintedExamples(const std::vector<PrintedExample>& examples, const std::filesystem::path& folder);

}  // namespace btdx::testing
