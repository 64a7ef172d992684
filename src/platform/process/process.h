// The process: its command line, its end, and the fatal message box.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace btdx::platform {

// Called by main before anything else: hands over what the C runtime parsed
// and prepares the process (on POSIX a closed pipe must not kill it).
void StartProcess(int argc, char** argv);

// The command line as the system gives it: either one line that the program
// still splits by its own rules, or words that a shell has split already.
struct CommandLine {
  bool alreadySplit = false;
  std::string line;                // when !alreadySplit
  // When !alreadySplit: one flag a byte of `line`, set on the bytes of each
  // character that the system code page has no bytes for, where the system
  // wrote "?" or a look-alike (Windows makes `line` so from the UTF-16
  // command line). Empty when every character came through.
  std::vector<bool> lostBytes;
  std::vector<std::string> words;  // when alreadySplit, without the program
  // The code page that `line` is in (POSIX: 65001, UTF-8; its words are
  // bytes that nothing converted).
  uint32_t codePage = 65001;
};
CommandLine GetProcessCommandLine();

[[noreturn]] void EndProcess(uint32_t exitCode);

// An error box with no owner window; returns when the user has closed it.
void ShowErrorBox(const std::string& text, const std::string& caption);

// Formats like the system's box formatter (%d and %s) into a buffer of
// `capacity` bytes; the result is cut to fit.
std::string FormatBoxText(std::size_t capacity, const char* format, ...);

}  // namespace btdx::platform
