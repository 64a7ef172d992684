// The process: its command line, its end, and the fatal message box.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Called by main before anything else: hands over what the C runtime parsed
// and prepares the process (on POSIX a closed pipe must not kill it).
void StartProcess(int argc, char** argv);

// The command line as the system gives it: either one line that the program
// still splits by its own rules, or words that a shell has split already.
struct CommandLine {
  bool alreadySplit = false;
  std::string line;                // when !alreadySplit
  std::vector<std::string> words;  // when alreadySplit, without the program
};
CommandLine GetProcessCommandLine();

[[noreturn]] void EndProcess(uint32_t exitCode);

// An error box with no owner window; returns when the user has closed it.
void ShowErrorBox(const std::string& text, const std::string& caption);

// Formats like the system's box formatter (%d and %s) into a buffer of
// `capacity` bytes; the result is cut to fit.
std::string FormatBoxText(std::size_t capacity, const char* format, ...);

}  // namespace platform
