// btdx-window: what the Explorer menu runs, a Windows program with a
// window and no console.
//
//   btdx-window.exe extract-here ARCHIVE    the files beside the archive
//   btdx-window.exe extract-to ARCHIVE      into NAME\ beside NAME.arc
//   btdx-window.exe check ARCHIVE           every entry checked
//   btdx-window.exe make-archive FOLDER     FOLDER.arc beside the folder,
//                                           asking before it replaces one
//
// The exit code tells the outcome (window/job.h). BTDX_WINDOW_HOLD_AT=N
// holds an extraction at entry N (from 0) until Cancel: the tests' way to
// find a job in the middle on any machine (window/archive_file.h).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "window/job.h"
#include "window/progress_window.h"

namespace {

using btdx::window::Action;

constexpr const wchar_t* kUsage =
    L"btdx-window.exe ACTION PATH\n\n"
    L"extract-here ARCHIVE\textracts beside the archive\n"
    L"extract-to ARCHIVE\textracts into a folder named after the archive\n"
    L"check ARCHIVE\tchecks every entry\n"
    L"make-archive FOLDER\tmakes FOLDER.arc beside the folder";

std::optional<Action> ActionNamed(const std::wstring& name) {
  if (name == L"extract-here") return Action::kExtractHere;
  if (name == L"extract-to") return Action::kExtractToFolder;
  if (name == L"check") return Action::kCheck;
  if (name == L"make-archive") return Action::kMakeArchive;
  return std::nullopt;
}

std::optional<uint32_t> HoldAt() {
  wchar_t text[32] = {};
  const DWORD length = GetEnvironmentVariableW(L"BTDX_WINDOW_HOLD_AT", text, 32);
  if (length == 0 || length >= 32) return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text, &end, 10);
  if (end == text || *end != L'\0') return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::optional<Action> action;
  std::wstring target;
  if (arguments != nullptr && count == 3) {
    action = ActionNamed(arguments[1]);
    target = arguments[2];
  }
  if (arguments != nullptr) LocalFree(arguments);
  if (!action || target.empty()) {
    MessageBoxW(nullptr, kUsage, L"btdx", MB_OK | MB_ICONINFORMATION);
    return btdx::window::kExitFailed;
  }
  btdx::window::JobRequest request;
  request.action = *action;
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(target, error);
  if (error) path = target;
  // A folder given as "C:\dir\" names the folder itself.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  request.target = path;
  request.holdAt = HoldAt();
  if (request.action == Action::kMakeArchive) {
    const std::filesystem::path archive = btdx::window::OutputOf(request);
    if (std::filesystem::exists(archive, error)) {
      const std::wstring question =
          archive.wstring() + L" already exists.\n\nReplace it with an archive of " + path.wstring() + L"?";
      if (MessageBoxW(nullptr, question.c_str(), L"btdx", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return btdx::window::kExitDeclined;
      }
    }
  }
  return btdx::window::RunWindow(request);
}
