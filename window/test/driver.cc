// The window test's driver (scripts/test-window), a Windows console
// program: it starts btdx-window.exe, finds its window among the process's
// windows, reads what its controls show and presses its buttons through
// window messages, as a person would with the mouse; and it writes the
// archives that the test tries the window on.
//
//   driver write-archives DIR          held.arc, damaged.arc, notes.txt and
//                                      catalogue\*.arc (the test archives)
//   driver cancel WINDOW ARCHIVE ENTRY [--pause]
//                                      extract-to ARCHIVE; once the window
//                                      shows ENTRY as its current one, Cancel
//   driver end WINDOW ACTION PATH [--pause]
//                                      runs ACTION; tells whether the window
//                                      closed by itself, or its problem list
//                                      (then Copy, the clipboard, and Close)
//   driver run COMMAND-LINE [--pause]  as end, the command line run as it is
//                                      (the Explorer menu's, filled in)
//   driver answer WINDOW FOLDER yes|no make-archive FOLDER where FOLDER.arc
//                                      stands: answers the question
//
// It prints what it saw as "name: value" lines, and "exit: N", the window
// program's exit code. --pause prints "ready" once the state is shown and
// waits for a line on standard input before it goes on (screenshots).
// Every wait is for a state of the window, bounded only so that a broken
// window fails the test instead of hanging it: nothing races the job,
// which BTDX_WINDOW_HOLD_AT holds where the test wants it.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/archive_cases.h"
#include "support/archive_writer.h"
#include "window/controls.h"

namespace {

namespace controls = btdx::window::controls;
using btdx::testing::ArchiveWriter;
using btdx::testing::StoredFile;

constexpr DWORD kPatience = 180000;  // ms: only a broken window waits this long
constexpr DWORD kPoll = 20;          // ms between looks at the window

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

void Say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
void Say(const std::string& name, const std::wstring& value) { Say(name + ": " + Utf8(value)); }

[[noreturn]] void Fail(const std::string& why) {
  Say("failed: " + why);
  ExitProcess(1);
}

// The text of a control of another process, asked of the control itself.
std::wstring TextOf(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                      5000, &got);
  text.resize(got);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

// The enumeration callbacks are functions of the system's calling
// convention, which a lambda is not on 32-bit Windows.
struct WindowSearch {
  DWORD process;
  const std::wstring& kind;
  HWND found;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.process || !IsWindowVisible(window) || ClassOf(window) != search.kind) return TRUE;
  search.found = window;
  return FALSE;
}

BOOL CALLBACK GatherStaticText(HWND child, LPARAM data) {
  if (ClassOf(child) == L"Static") *reinterpret_cast<std::wstring*>(data) += TextOf(child);
  return TRUE;
}

class Program {
 public:
  explicit Program(const std::wstring& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
      Fail("the window program does not start: " + Utf8(commandLine));
    }
  }
  ~Program() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool Ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  DWORD WaitForEnd() const {
    if (WaitForSingleObject(process_.hProcess, kPatience) != WAIT_OBJECT_0) Fail("the window program never ended");
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // The process's visible top-level window of the class, or none.
  HWND WindowOf(const std::wstring& kind) const {
    WindowSearch search{process_.dwProcessId, kind, nullptr};
    EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits for a state that `seen` recognises; false if the program ended first.
  template <typename Seen>
  bool WaitFor(Seen&& seen) const {
    const ULONGLONG until = GetTickCount64() + kPatience;
    while (GetTickCount64() < until) {
      if (seen()) return true;
      if (Ended()) return seen();
      Sleep(kPoll);
    }
    Fail("the window never showed what was waited for");
  }

  HWND Window() const {
    HWND found = nullptr;
    if (!WaitFor([&] { return (found = WindowOf(controls::kWindowClass)) != nullptr; })) {
      Fail("the window program ended without a window");
    }
    return found;
  }

 private:
  PROCESS_INFORMATION process_{};
};

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

void Press(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// Where the window is on the screen, for a screenshot: "WxH+X+Y".
void SayPlace(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  Say("place: " + std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top) + "+" +
      std::to_string(place.left) + "+" + std::to_string(place.top));
}

void PauseIfAsked(HWND window, bool pause) {
  if (!pause) return;
  SayPlace(window);
  Say("ready");
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1 && byte != '\n') {
  }
}

void SayShown(HWND window) {
  Say("title", TextOf(window));
  Say("archive", TextOf(GetDlgItem(window, controls::kArchiveLine)));
  Say("entry", TextOf(GetDlgItem(window, controls::kCurrentEntry)));
  Say("status", TextOf(GetDlgItem(window, controls::kStatusLine)));
}

int Cancel(const std::wstring& window, const std::wstring& archive, const std::wstring& entry, bool pause) {
  const Program program(Quoted(window) + L" extract-to " + Quoted(archive));
  const HWND shown = program.Window();
  const HWND current = GetDlgItem(shown, controls::kCurrentEntry);
  if (!program.WaitFor([&] { return TextOf(current) == entry; })) Fail("ended before it showed the entry");
  SayShown(shown);
  const LRESULT position = SendMessageW(GetDlgItem(shown, controls::kProgressBar), PBM_GETPOS, 0, 0);
  Say("bar: " + std::to_string(position) + " of 1000");
  PauseIfAsked(shown, pause);
  Press(shown, controls::kCancelButton);
  Say("exit: " + std::to_string(program.WaitForEnd()));
  return 0;
}

std::wstring Clipboard() {
  std::wstring text;
  for (int attempt = 0; attempt < 100 && !OpenClipboard(nullptr); ++attempt) Sleep(kPoll);
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* at = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = at;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

int End(const std::wstring& commandLine, bool pause) {
  const Program program(commandLine);
  HWND shown = nullptr;
  HWND list = nullptr;
  const bool listed = program.WaitFor([&] {
    if (shown == nullptr) shown = program.WindowOf(controls::kWindowClass);
    if (shown == nullptr) return false;
    list = GetDlgItem(shown, controls::kProblemList);
    return list != nullptr && IsWindowVisible(list) != FALSE;
  });
  if (!listed) {
    // Whether or not the window was seen in its short life.
    Say("closed by itself");
    Say("exit: " + std::to_string(program.WaitForEnd()));
    return 0;
  }
  Say("status", TextOf(GetDlgItem(shown, controls::kStatusLine)));
  const std::wstring problems = TextOf(list);
  Say("problems:");
  std::wstring lines = problems;
  std::erase(lines, L'\r');
  Say(Utf8(lines));
  Say("end of problems");
  // Copy, then the clipboard: the list and nothing else. The clipboard is
  // looked at only once its number has changed, so that the driver never
  // holds it open while the window wants it.
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  const DWORD emptied = GetClipboardSequenceNumber();
  Press(shown, controls::kCopyButton);
  if (!program.WaitFor([&] { return GetClipboardSequenceNumber() != emptied; })) Fail("ended before Copy");
  const std::wstring copied = Clipboard();
  Say(copied == problems ? "clipboard: the problem list" : "clipboard: " + Utf8(copied));
  PauseIfAsked(shown, pause);
  Press(shown, controls::kCancelButton);  // Close, by now
  Say("exit: " + std::to_string(program.WaitForEnd()));
  return 0;
}

int Answer(const std::wstring& window, const std::wstring& folder, const std::wstring& answer) {
  const Program program(Quoted(window) + L" make-archive " + Quoted(folder));
  HWND box = nullptr;
  if (!program.WaitFor([&] { return (box = program.WindowOf(L"#32770")) != nullptr; })) {
    Fail("ended without asking");
  }
  std::wstring question;
  EnumChildWindows(box, &GatherStaticText, reinterpret_cast<LPARAM>(&question));
  for (wchar_t& c : question) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  Say("asked", question);
  const int id = answer == L"yes" ? IDYES : IDNO;
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
  Say("exit: " + std::to_string(program.WaitForEnd()));
  return 0;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) Fail("cannot write " + path.string());
}

// Distinct bytes for each entry, so that a file written from the wrong
// entry, or cut short, is seen.
std::string Filler(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

int WriteArchives(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "catalogue");
  // Held: twelve entries of 256 KiB in two folders, the kind a job is held in.
  std::vector<StoredFile> held;
  for (unsigned i = 1; i <= 12; ++i) {
    const std::string name = std::string(i % 2 ? "maps" : "sounds") + "\\part" + (i < 10 ? "0" : "") +
                             std::to_string(i) + ".bin";
    held.emplace_back(name, Filler(256 * 1024, i), i % 3 == 0);
  }
  WriteFileBytes(folder / "held.arc", ArchiveWriter(held).Bytes());
  // Damaged: a packed entry whose stream is broken, a name that leads out
  // of the folder, and sound entries around them.
  const ArchiveWriter damaged({{"ok.txt", "fine\n"},
                               {"bad.bin", Filler(4096, 99), true},
                               {"..\\evil.txt", "evil\n"},
                               {"docs\\last.txt", "last\n"}});
  std::string bytes = damaged.Bytes();
  const size_t broken = static_cast<size_t>(damaged.DataOffsets()[1]) + 40;
  for (size_t i = broken; i < broken + 16; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  WriteFileBytes(folder / "damaged.arc", bytes);
  WriteFileBytes(folder / "notes.txt", "Some notes, not an archive.\r\n");
  for (const btdx::testing::ArchiveCase& archive : btdx::testing::ArchiveCases()) {
    WriteFileBytes(folder / "catalogue" / (archive.title + ".arc"), archive.archiveBytes);
  }
  Say("written");
  return 0;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  const std::vector<std::wstring> given(arguments + 1, arguments + count);
  const bool pause = !given.empty() && given.back() == L"--pause";
  const size_t plain = given.size() - (pause ? 1 : 0);
  if (plain == 2 && given[0] == L"write-archives") return WriteArchives(given[1]);
  if (plain == 4 && given[0] == L"cancel") return Cancel(given[1], given[2], given[3], pause);
  if (plain == 4 && given[0] == L"end") return End(Quoted(given[1]) + L" " + given[2] + L" " + Quoted(given[3]), pause);
  if (plain == 2 && given[0] == L"run") return End(given[1], pause);
  if (plain == 4 && given[0] == L"answer") return Answer(given[1], given[2], given[3]);
  Fail("usage: see window/test/driver.cc");
}
