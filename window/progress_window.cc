#include "window/progress_window.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "window/controls.h"

namespace btdx::window {
namespace {

constexpr UINT kShowProgress = WM_APP + 1;
constexpr UINT kShowEnd = WM_APP + 2;
constexpr int kWidth = 560, kMargin = 12, kLine = 22;

// What the job said last, read by the window thread under the lock.
class SharedReport final : public JobReport {
 public:
  explicit SharedReport(HWND window) : window_(window) {}

  void Progress(const std::wstring& current, uint64_t done, uint64_t total) override {
    {
      const std::lock_guard lock(mutex_);
      current_ = current;
      done_ = done;
      total_ = total;
    }
    // One message waits at a time: the window shows the latest state.
    if (!posted_.exchange(true)) PostMessageW(window_, kShowProgress, 0, 0);
  }
  void Problem(const std::wstring& line) override {
    const std::lock_guard lock(mutex_);
    problems_.push_back(line);
  }
  void Finished(Outcome outcome, const std::wstring& summary) override {
    {
      const std::lock_guard lock(mutex_);
      outcome_ = outcome;
      summary_ = summary;
    }
    PostMessageW(window_, kShowEnd, 0, 0);
  }

  struct Seen {
    std::wstring current;
    uint64_t done = 0, total = 0;
  };
  Seen Take() {
    posted_ = false;
    const std::lock_guard lock(mutex_);
    return {current_, done_, total_};
  }
  struct End {
    Outcome outcome = Outcome::kFailed;
    std::wstring summary;
    std::vector<std::wstring> problems;
  };
  End TakeEnd() {
    const std::lock_guard lock(mutex_);
    return {outcome_, summary_, problems_};
  }

 private:
  HWND window_;
  std::atomic<bool> posted_{false};
  std::mutex mutex_;
  std::wstring current_;
  uint64_t done_ = 0, total_ = 0;
  std::vector<std::wstring> problems_;
  Outcome outcome_ = Outcome::kFailed;
  std::wstring summary_;
};

class ProgressWindow {
 public:
  explicit ProgressWindow(const JobRequest& request) : request_(request) {}
  ~ProgressWindow() {
    if (cancelEvent_ != nullptr) CloseHandle(cancelEvent_);
  }

  int Run() {
    cancelEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cancelEvent_ == nullptr || !Register()) return kExitFailed;
    window_ = CreateWindowExW(0, controls::kWindowClass, Title().c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                              CW_USEDEFAULT, kWidth, 200, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return kExitFailed;
    ShowWindow(window_, SW_SHOWNORMAL);
    report_ = std::make_unique<SharedReport>(window_);
    worker_ = std::jthread([this] { RunJob(request_, cancel_, cancelEvent_, *report_); });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!IsDialogMessageW(window_, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    worker_.join();
    return exitCode_;
  }

 private:
  static bool Register() {
    INITCOMMONCONTROLSEX common{sizeof(common), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&common);
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = &ProgressWindow::Procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = controls::kWindowClass;
    return RegisterClassExW(&kind) != 0;
  }

  std::wstring Title() const {
    const std::wstring name = request_.target.filename().wstring();
    switch (request_.action) {
      case Action::kExtractHere:
      case Action::kExtractToFolder:
        return L"Extracting " + name + L" - btdx";
      case Action::kCheck:
        return L"Checking " + name + L" - btdx";
      case Action::kMakeArchive:
        return L"Making " + OutputOf(request_).filename().wstring() + L" - btdx";
    }
    return L"btdx";
  }

  std::wstring ArchiveLine() const {
    switch (request_.action) {
      case Action::kExtractHere:
      case Action::kExtractToFolder:
        return request_.target.wstring() + L"  \x2192  " + OutputOf(request_).wstring();
      case Action::kCheck:
        return request_.target.wstring();
      case Action::kMakeArchive:
        return request_.target.wstring() + L"  \x2192  " + OutputOf(request_).wstring();
    }
    return {};
  }

  HWND Make(const wchar_t* kind, const std::wstring& text, DWORD style, int id, int x, int y, int w, int h) {
    HWND control = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return control;
  }

  void Create() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (font_ == nullptr) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const int inner = kWidth - 2 * kMargin - 16;
    int y = kMargin;
    Make(L"STATIC", ArchiveLine(), SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, controls::kArchiveLine, kMargin, y,
         inner, kLine);
    y += kLine + 4;
    barTop_ = y;
    bar_ = Make(PROGRESS_CLASSW, L"", 0, controls::kProgressBar, kMargin, y, inner, 18);
    SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
    y += 18 + 8;
    current_ = Make(L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, controls::kCurrentEntry, kMargin, y,
                    inner, kLine);
    y += kLine;
    status_ = Make(L"STATIC", L"Starting\x2026", SS_LEFT | SS_NOPREFIX, controls::kStatusLine, kMargin, y, inner,
                   kLine);
    y += kLine + 4;
    list_ = Make(L"EDIT", L"", WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                                   ES_AUTOHSCROLL,
                 controls::kProblemList, kMargin, y, inner, 160);
    ShowWindow(list_, SW_HIDE);
    copy_ = Make(L"BUTTON", L"&Copy problems", BS_PUSHBUTTON | WS_TABSTOP, controls::kCopyButton,
                 kMargin + inner - 100 - 8 - 130, y, 130, 26);
    ShowWindow(copy_, SW_HIDE);
    cancelButton_ = Make(L"BUTTON", L"Cancel", BS_DEFPUSHBUTTON | WS_TABSTOP, controls::kCancelButton,
                         kMargin + inner - 100, y, 100, 26);
    FitTo(y + 26 + kMargin);
  }

  // Makes the client area `height` high, the width kept.
  void FitTo(int height) {
    RECT want{0, 0, kWidth - 16, height};
    AdjustWindowRectEx(&want, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE, 0);
    SetWindowPos(window_, nullptr, 0, 0, kWidth, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
  }

  void ShowProgress() {
    const SharedReport::Seen seen = report_->Take();
    if (finished_) return;
    if (seen.total == 0) {
      if (!marquee_) {
        SetWindowLongPtrW(bar_, GWL_STYLE, GetWindowLongPtrW(bar_, GWL_STYLE) | PBS_MARQUEE);
        SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 40);
        marquee_ = true;
      }
      SetText(status_, cancel_ ? L"Cancelling\x2026" : L"Working\x2026");
    } else {
      SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(seen.done * 1000 / seen.total), 0);
      SetText(status_, cancel_ ? std::wstring(L"Cancelling\x2026")
                               : std::to_wstring(seen.done) + L" of " + std::to_wstring(seen.total) +
                                     L" entries done");
    }
    SetText(current_, seen.current);
  }

  static void SetText(HWND control, const std::wstring& text) {
    // Unchanged text is not set again, so that the label does not flicker.
    const int length = GetWindowTextLengthW(control);
    std::wstring now(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, now.data(), length + 1);
    now.resize(static_cast<size_t>(length));
    if (now != text) SetWindowTextW(control, text.c_str());
  }

  void ShowEnd() {
    finished_ = true;
    const SharedReport::End end = report_->TakeEnd();
    switch (end.outcome) {
      case Outcome::kDone:
        exitCode_ = kExitDone;
        DestroyWindow(window_);
        return;
      case Outcome::kCancelled:
        exitCode_ = kExitCancelled;
        DestroyWindow(window_);
        return;
      case Outcome::kProblems:
        exitCode_ = kExitProblems;
        break;
      case Outcome::kFailed:
        exitCode_ = kExitFailed;
        break;
    }
    problems_.clear();
    for (const std::wstring& line : end.problems) problems_ += line + L"\r\n";
    if (marquee_) SendMessageW(bar_, PBM_SETMARQUEE, FALSE, 0);
    ShowWindow(bar_, SW_HIDE);
    ShowWindow(current_, SW_HIDE);
    const size_t count = end.problems.size();
    SetText(status_, end.summary + L" " + std::to_wstring(count) + (count == 1 ? L" problem:" : L" problems:"));
    SetWindowTextW(list_, problems_.c_str());
    // The outcome and the list take the place of the bar and the entry.
    const int inner = kWidth - 2 * kMargin - 16;
    SetWindowPos(status_, nullptr, kMargin, barTop_, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(list_, nullptr, kMargin, barTop_ + kLine + 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(list_, SW_SHOW);
    const int below = barTop_ + kLine + 4 + 160 + 8;
    SetWindowPos(copy_, nullptr, kMargin + inner - 100 - 8 - 130, below, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(cancelButton_, nullptr, kMargin + inner - 100, below, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowTextW(cancelButton_, L"Close");
    EnableWindow(cancelButton_, TRUE);
    ShowWindow(copy_, SW_SHOW);
    FitTo(below + 26 + kMargin);
    SetFocus(cancelButton_);
  }

  void Copy() const {
    // Another program may hold the clipboard for a moment: try again a
    // few times before giving up.
    bool open = false;
    for (int attempt = 0; attempt < 50 && !(open = OpenClipboard(window_) != FALSE); ++attempt) Sleep(20);
    if (!open) return;
    EmptyClipboard();
    const size_t bytes = (problems_.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
      void* at = GlobalLock(memory);
      memcpy(at, problems_.c_str(), bytes);
      GlobalUnlock(memory);
      // The clipboard owns it from here on, unless it would not take it.
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
  }

  void Cancel() {
    if (finished_) {
      DestroyWindow(window_);
      return;
    }
    cancel_ = true;
    SetEvent(cancelEvent_);
    EnableWindow(cancelButton_, FALSE);
    SetText(status_, L"Cancelling\x2026");
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CREATE:
        Create();
        return 0;
      case kShowProgress:
        ShowProgress();
        return 0;
      case kShowEnd:
        ShowEnd();
        return 0;
      case WM_COMMAND:
        if (LOWORD(wParam) == controls::kCancelButton) Cancel();
        if (LOWORD(wParam) == controls::kCopyButton) Copy();
        return 0;
      case WM_CLOSE:
        Cancel();  // the close box is Cancel while the job runs
        return 0;
      case WM_DESTROY:
        if (font_ != nullptr && font_ != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(font_);
        PostQuitMessage(exitCode_);
        return 0;
      default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<ProgressWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
  }

  const JobRequest& request_;
  HANDLE cancelEvent_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::unique_ptr<SharedReport> report_;
  std::jthread worker_;
  HWND window_ = nullptr, bar_ = nullptr, current_ = nullptr, status_ = nullptr, list_ = nullptr,
       copy_ = nullptr, cancelButton_ = nullptr;
  HFONT font_ = nullptr;
  int barTop_ = 0;
  bool marquee_ = false, finished_ = false;
  std::wstring problems_;
  int exitCode_ = kExitFailed;
};

}  // namespace

int RunWindow(const JobRequest& request) {
  ProgressWindow window(request);
  return window.Run();
}

}  // namespace btdx::window
