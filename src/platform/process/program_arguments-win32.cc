#include "platform/process/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/text/utf8_text-win32.h"

namespace btdx::platform {

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {};
  const std::unique_ptr<wchar_t*, decltype(&::LocalFree)> owned(words, &::LocalFree);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf8FromWide(reinterpret_cast<const char16_t*>(words[i])));
  }
  return arguments;
}

std::filesystem::path PathOfArgument(const std::string& argument) {
  return std::filesystem::path(WideFromUtf8(argument));
}

}  // namespace btdx::platform
