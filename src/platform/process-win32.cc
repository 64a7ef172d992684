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

namespace {

// Writes without allocating: the box may stand for exhausted memory.
void WriteToStandardError(const char* bytes, size_t count) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == INVALID_HANDLE_VALUE || error == nullptr) return;
  DWORD written = 0;
  ::WriteFile(error, bytes, static_cast<DWORD>(count), &written, nullptr);
}

}  // namespace

// Where no box can be shown (no desktop, as in a service or a headless
// run), the text goes to standard error instead of being lost, in the form
// the program uses on systems without boxes.
void ShowErrorBox(const std::string& text, const std::string& caption) {
  if (::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR) > 0) return;
  WriteToStandardError(caption.data(), caption.size());
  WriteToStandardError(": ", 2);
  WriteToStandardError(text.data(), text.size());
  WriteToStandardError("\n", 1);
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
