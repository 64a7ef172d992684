#include "platform/process/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace btdx::platform {
namespace {

std::vector<std::string>& ArgumentWords() {
  static std::vector<std::string> words;
  return words;
}

// Writes without allocating: the box may stand for exhausted memory.
void WriteAllToStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void StartProcess(int argc, char** argv) {
  // A reader that closes the pipe early must not end the extraction.
  std::signal(SIGPIPE, SIG_IGN);
  ArgumentWords().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

CommandLine GetProcessCommandLine() {
  CommandLine commandLine;
  commandLine.alreadySplit = true;
  commandLine.words = ArgumentWords();
  return commandLine;
}

void EndProcess(uint32_t exitCode) { std::exit(static_cast<int>(exitCode)); }

// There is no message box here: the caption and the text go to standard
// error, and the program goes on at once, as after the user closed a box.
void ShowErrorBox(const std::string& text, const std::string& caption) {
  WriteAllToStandardError(caption);
  WriteAllToStandardError(": ");
  WriteAllToStandardError(text);
  WriteAllToStandardError("\n");
}

std::string FormatBoxText(std::size_t capacity, const char* format, ...) {
  std::string buffer(capacity, '\0');
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer.data(), capacity, format, arguments);
  va_end(arguments);
  if (length < 0) return {};
  buffer.resize(std::min(static_cast<std::size_t>(length), capacity - 1));
  return buffer;
}

}  // namespace btdx::platform
