#include "platform/process/process.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace btdx::platform {
namespace {

bool IsLeadSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Each character of the UTF-16 command line as the system code page writes
// it, by the same conversion that made the ANSI command line (a look-alike
// where there is one, else "?"), with the bytes of the characters that do
// not read back as themselves marked. Empty when no character is lost, or
// when the bytes are not those of `line` (then nothing can be told).
std::vector<bool> LostBytesOf(std::string_view line, std::wstring_view wide) {
  std::string bytes;
  std::vector<bool> lost;
  bool anyLost = false;
  for (size_t at = 0; at < wide.size();) {
    const bool pair =
        IsLeadSurrogate(wide[at]) && at + 1 < wide.size() && IsTrailSurrogate(wide[at + 1]);
    const size_t units = pair ? 2 : 1;
    const std::wstring_view character = wide.substr(at, units);
    at += units;
    char written[16] = {};
    const int count = ::WideCharToMultiByte(CP_ACP, 0, character.data(),
                                            static_cast<int>(units), written, sizeof written,
                                            nullptr, nullptr);
    if (count <= 0) return {};
    wchar_t readBack[4] = {};
    const int back = ::MultiByteToWideChar(CP_ACP, 0, written, count, readBack, 4);
    const bool characterLost =
        std::wstring_view(readBack, static_cast<size_t>(std::max(back, 0))) != character;
    anyLost = anyLost || characterLost;
    bytes.append(written, static_cast<size_t>(count));
    lost.insert(lost.end(), static_cast<size_t>(count), characterLost);
  }
  if (!anyLost || bytes != line) return {};
  return lost;
}

}  // namespace

void StartProcess(int /*argc*/, char** /*argv*/) {
  // The program splits the system's command line by its own rules; what the
  // C runtime made of it is not used.
}

CommandLine GetProcessCommandLine() {
  CommandLine commandLine;
  commandLine.line = ::GetCommandLineA();
  commandLine.lostBytes = LostBytesOf(commandLine.line, ::GetCommandLineW());
  commandLine.codePage = ::GetACP();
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

}  // namespace btdx::platform
