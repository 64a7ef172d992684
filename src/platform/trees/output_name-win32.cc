#include "platform/trees/output_name-win32.h"

#include <windows.h>

#include "platform/text/code_page.h"

namespace btdx::platform {

std::filesystem::path WideNameOf(std::string_view level, NameForm form) {
  const std::u16string wide = MultiByteToWide(level, form == NameForm::kUtf8 ? CP_UTF8 : CP_ACP);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

}  // namespace btdx::platform
