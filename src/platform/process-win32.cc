#include "platform/process.h"

#include <windows.h>

#include <algorithm>

namespace platform {

void StartProcess(int /*argc*/, char** /*argv*/) {
  // The program splits the system's command line by its own rules; what the
  // C runtime made of it is not used.
}

CommandLine GetProcessCommandLine() {
  CommandLine commandLine;
  commandLine.line = ::GetCommandLineA();
  return commandLine;
}

void EndProcess(uint32_t exitCode) { ::ExitProcess(exitCode); }

void ShowErrorBox(const std::string& text, const std::string& caption) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

std::string FormatBoxText(std::size_t capacity, const char* format, ...) {
  if (capacity == 0) return {};
  // The box formatter never writes more than 1024 characters and their NUL;
  // the result is then cut to the caller's buffer.
  char buffer[1025] = {};
  va_list arguments;
  va_start(arguments, format);
  const int length = ::wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return {};
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length),
                                                    std::min<std::size_t>(capacity - 1, 1024)));
}

}  // namespace platform
