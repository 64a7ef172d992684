// btdx-path: puts the install folder on a PATH that the registry keeps, or
// takes it off again, for the installer and its uninstaller. They run it
// rather than edit the PATH themselves, since their strings hold at most
// 1,024 characters and a longer PATH would be cut short.
//
//   btdx-path add user|system FOLDER
//   btdx-path remove user|system FOLDER [--delete-when-empty]
//
// "user" is the PATH of the current user (HKCU\Environment), "system" the
// one of every user (HKLM\SYSTEM\CurrentControlSet\Control\Session
// Manager\Environment). The value keeps its type (REG_EXPAND_SZ when it is
// made) and every other entry its bytes; after a change every program is
// told (WM_SETTINGCHANGE), so that a command prompt started afterwards
// sees it. Exit codes, the installer's way of knowing what was done:
//   0  the folder was added, or taken off
//   1  nothing to do: an entry names the folder already (add), or no entry
//      is the folder (remove)
//   2  the PATH could not be read or written, or the command line is
//      wrong: one line on standard error says why
//   3  (add) there was no PATH: it was made, holding the folder alone.
//      --delete-when-empty on removal then takes the value away again
//      when the folder was all it held.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "path_list.h"

namespace btdx {
namespace {

constexpr int kChanged = 0;
constexpr int kUnchanged = 1;
constexpr int kFailed = 2;
constexpr int kMade = 3;

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

// "what: the system's words (code N)".
Error SystemError(std::string_view what, LSTATUS status) {
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(words, length) : std::wstring(L"unknown error");
  if (words != nullptr) LocalFree(words);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  return Error::Io(std::string(what) + ": " + Utf8(text) + " (code " + std::to_string(status) + ")");
}

class OpenKey {
 public:
  explicit OpenKey(HKEY key) : key_(key) {}
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() { RegCloseKey(key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

struct PathValue {
  bool exists = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
};

struct Where {
  HKEY root;
  const wchar_t* subkey;
  const char* name;  // as messages say it
};

Result<PathValue> ReadPath(HKEY key) {
  PathValue value;
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegQueryValueExW(key, L"Path", nullptr, &value.type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return PathValue{};
    if (status == ERROR_MORE_DATA) {
      buffer.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return SystemError("cannot read the PATH", status);
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
      return Error::Unsupported("the PATH is not a string (registry type " + std::to_string(value.type) +
                                "): left as it is");
    }
    value.exists = true;
    value.text.assign(buffer.data(), bytes / sizeof(wchar_t));
    // The terminating NUL, which the value may lack, is not part of it.
    while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
    return value;
  }
}

Status WritePath(HKEY key, DWORD type, const std::wstring& text) {
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (status != ERROR_SUCCESS) return SystemError("cannot write the PATH", status);
  return Ok();
}

void TellEveryProgram() {
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 1000, nullptr);
}

// As Windows finds programs: variables expanded, without quotes and a
// trailing '\', letters compared as the file system compares them.
bool SameFolder(std::wstring_view entry, std::wstring_view folder) {
  std::wstring expanded(entry);
  if (entry.find(L'%') != std::wstring_view::npos) {
    const DWORD size = ExpandEnvironmentStringsW(expanded.c_str(), nullptr, 0);
    if (size != 0) {
      std::wstring buffer(size, L'\0');
      if (ExpandEnvironmentStringsW(expanded.c_str(), buffer.data(), size) == size) {
        buffer.resize(size - 1);
        expanded = std::move(buffer);
      }
    }
  }
  const std::wstring_view a = path_list::Undecorated(expanded);
  const std::wstring_view b = path_list::Undecorated(folder);
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

enum class Action { kAdd, kRemove };

struct Command {
  Action action;
  Where where;
  std::wstring folder;
  bool deleteWhenEmpty = false;
};

Result<Command> ParseCommand(int argc, wchar_t** argv) {
  const Error usage = Error::InvalidArgument(
      "usage: btdx-path add user|system FOLDER\n"
      "       btdx-path remove user|system FOLDER [--delete-when-empty]");
  if (argc < 4 || argc > 5) return usage;
  Command command{Action::kAdd, {HKEY_CURRENT_USER, L"Environment", "the user's PATH"}, argv[3]};
  const std::wstring_view action = argv[1], scope = argv[2];
  if (action == L"remove") {
    command.action = Action::kRemove;
  } else if (action != L"add") {
    return usage;
  }
  if (scope == L"system") {
    command.where = {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                     "the system's PATH"};
  } else if (scope != L"user") {
    return usage;
  }
  if (argc == 5) {
    if (command.action != Action::kRemove || std::wstring_view(argv[4]) != L"--delete-when-empty") return usage;
    command.deleteWhenEmpty = true;
  }
  if (!path_list::FitsOnPath(command.folder)) {
    return Error::InvalidArgument("a folder with ';' or '\"' in its name, or none, cannot be one PATH entry: " +
                                  Utf8(command.folder));
  }
  return command;
}

Result<int> Run(const Command& command) {
  HKEY raw = nullptr;
  // The 64-bit view where there is one: the PATH is the same in both, but
  // say which so that a 32-bit helper on 64-bit Windows reads the same key.
  const LSTATUS opened = RegCreateKeyExW(command.where.root, command.where.subkey, 0, nullptr, 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &raw,
                                         nullptr);
  if (opened != ERROR_SUCCESS) return SystemError(std::string("cannot open ") + command.where.name, opened);
  const OpenKey key(raw);
  Result<PathValue> read = ReadPath(key.get());
  if (!read) return read.error().Within(command.where.name);
  const PathValue& value = read.value();

  path_list::Edited edited;
  if (command.action == Action::kAdd) {
    edited = path_list::WithFolder(value.text, command.folder,
                                   [&](std::wstring_view entry) { return SameFolder(entry, command.folder); });
  } else {
    edited = path_list::WithoutFolder(value.text, command.folder);
  }
  if (!edited.changed) return kUnchanged;

  if (command.action == Action::kRemove && edited.path.empty() && command.deleteWhenEmpty) {
    const LSTATUS deleted = RegDeleteValueW(key.get(), L"Path");
    if (deleted != ERROR_SUCCESS) return SystemError("cannot delete the PATH", deleted).Within(command.where.name);
  } else if (Status written = WritePath(key.get(), value.type, edited.path); !written) {
    return written.error().Within(command.where.name);
  }
  TellEveryProgram();
  return command.action == Action::kAdd && !value.exists ? kMade : kChanged;
}

}  // namespace
}  // namespace btdx

int wmain(int argc, wchar_t** argv) {
  using namespace btdx;
  Result<Command> command = ParseCommand(argc, argv);
  Result<int> outcome = command ? Run(command.value()) : Result<int>(command.error());
  if (!outcome) {
    std::fprintf(stderr, "btdx-path: %s\n", outcome.error().message.c_str());
    return kFailed;
  }
  return outcome.value();
}
