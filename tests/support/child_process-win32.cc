// Child processes on Windows. There is no fork: RunInChild starts this test
// program again with a filter for the current test, and the new process runs
// that test up to the matching RunInChild call, whose body it then runs with
// standard output and error sent to the parent's pipes.
#include "support/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <algorithm>

#include "support/wine_path.h"

namespace btdx::testing {
namespace {

constexpr const char* kBodyVariable = "BTDX_CHILD_BODY";
constexpr const char* kOutVariable = "BTDX_CHILD_OUT";
constexpr const char* kErrVariable = "BTDX_CHILD_ERR";

std::wstring Wide(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        units);
  return wide;
}

// Arguments quoted for the program's own command-line rules, which have no
// escapes; the test programs only pass arguments without double quotes.
std::string CommandLineOf(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += '"' + argument + '"';
  }
  return line;
}

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
    return *this;
  }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// A pipe whose write end the child inherits.
struct Pipe {
  OwnedHandle read, write;
  Pipe() {
    SECURITY_ATTRIBUTES attributes = Inheritable();
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &attributes, 0)) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    read = OwnedHandle(r);
    write = OwnedHandle(w);
  }
};

OwnedHandle NullDevice(DWORD access) {
  SECURITY_ATTRIBUTES attributes = Inheritable();
  return OwnedHandle(::CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                   OPEN_EXISTING, 0, nullptr));
}

// Takes what the pipe holds now, without waiting for more.
void TakeAvailable(HANDLE pipe, std::string& bytes) {
  char buffer[65536];
  DWORD available = 0;
  while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
        got == 0) {
      return;
    }
    bytes.append(buffer, got);
  }
}

// The memory limit is a job limit; where jobs cannot limit memory, the child
// runs without one.
OwnedHandle LimitMemory(HANDLE process, uint64_t bytes) {
  if (bytes == 0) return {};
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.Get()) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limit.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
  ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limit, sizeof limit);
  ::AssignProcessToJobObject(job.Get(), process);
  return job;
}

struct Launch {
  std::wstring application;
  std::wstring commandLine;
  HANDLE out = nullptr;  // the child's standard output and error
  HANDLE err = nullptr;
};

ChildResult Run(const Launch& launch, Pipe& out, Pipe& err, const ChildOptions& options) {
  OwnedHandle input = NullDevice(GENERIC_READ);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = launch.out;
  startup.hStdError = launch.err;
  DWORD creation = CREATE_SUSPENDED;
  if (options.input == StandardInput::kTerminal) {
    // A console of its own: console input that never brings a line.
    creation |= CREATE_NEW_CONSOLE;
    startup.hStdInput = nullptr;
  }
  std::wstring commandLine = launch.commandLine;
  const std::wstring folder = options.workingFolder.empty()
                                  ? std::wstring()
                                  : options.workingFolder.wstring();
  PROCESS_INFORMATION process{};
  const auto start = std::chrono::steady_clock::now();
  if (!::CreateProcessW(launch.application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        creation, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                        &process)) {
    ChildResult failed;
    failed.exitCode = 127;
    failed.exited = true;
    return failed;
  }
  OwnedHandle processHandle(process.hProcess), threadHandle(process.hThread);
  const OwnedHandle job = LimitMemory(processHandle.Get(), options.memoryLimitBytes);
  ::ResumeThread(threadHandle.Get());
  out.write.Close();
  err.write.Close();

  // The pipes are read while the child runs and emptied once it has ended;
  // their end of file is not awaited, since a process that the child
  // started (such as the desktop process that a box starts) may hold them.
  ChildResult result;
  const auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    const bool ended = ::WaitForSingleObject(processHandle.Get(), 10) == WAIT_OBJECT_0;
    TakeAvailable(out.read.Get(), result.out);
    TakeAvailable(err.read.Get(), result.err);
    if (ended) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::TerminateProcess(processHandle.Get(), 1);
      ::WaitForSingleObject(processHandle.Get(), INFINITE);
      break;
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(processHandle.Get(), &code);
  result.exited = !result.timedOut;
  result.exitCode = static_cast<int>(code);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::string CurrentTestFilter() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) throw std::logic_error("RunInChild outside a test");
  return std::string(test->test_suite_name()) + "." + test->name();
}

// Numbers the RunInChild calls of the running test from 1, afresh at each
// start of a test, also when --gtest_repeat runs the same test again.
int callsInTest = 0;

// The exit code of a child whose test ended before the call it was started
// for (the test took another way in the child than in the parent).
constexpr UINT kCallNeverReached = 125;

class CallCounter : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& /*test*/) override { callsInTest = 0; }
  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    if (std::getenv(kBodyVariable)) ::ExitProcess(kCallNeverReached);
  }
};

// Installed with the first test program that links this file; GoogleTest
// takes ownership of the listener.
[[maybe_unused]] const bool kCounterInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<CallCounter>().release());
  return true;
}();

// Points standard output and error, for the system and for the C runtime,
// at the handles the parent passed down.
void TakeParentHandles() {
  std::fflush(stdout);
  std::fflush(stderr);
  const auto handleFrom = [](const char* variable) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::strtoll(std::getenv(variable),
                                                                       nullptr, 10)));
  };
  const HANDLE out = handleFrom(kOutVariable);
  const HANDLE err = handleFrom(kErrVariable);
  // Processes that the body starts get them only as standard handles.
  ::SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  ::SetStdHandle(STD_ERROR_HANDLE, err);
  _dup2(_open_osfhandle(reinterpret_cast<intptr_t>(out), _O_BINARY), 1);
  _dup2(_open_osfhandle(reinterpret_cast<intptr_t>(err), _O_BINARY), 2);
}

// Takes GoogleTest's shard variables out of the environment for as long as
// it lives; the test program reads them again at each --gtest_repeat.
class ShardVariablesHidden {
 public:
  ShardVariablesHidden() {
    for (Saved& saved : saved_) {
      if (const char* value = std::getenv(saved.name)) saved.value = value, saved.wasSet = true;
      ::SetEnvironmentVariableA(saved.name, nullptr);
    }
  }
  ~ShardVariablesHidden() {
    for (const Saved& saved : saved_) {
      if (saved.wasSet) ::SetEnvironmentVariableA(saved.name, saved.value.c_str());
    }
  }
  ShardVariablesHidden(const ShardVariablesHidden&) = delete;
  ShardVariablesHidden& operator=(const ShardVariablesHidden&) = delete;

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool wasSet = false;
  };
  Saved saved_[2] = {{"GTEST_TOTAL_SHARDS", {}, false}, {"GTEST_SHARD_INDEX", {}, false}};
};

std::string HandleNumber(HANDLE handle) {
  return std::to_string(reinterpret_cast<intptr_t>(handle));
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& arguments, const ChildOptions& options) {
  Pipe out, err;
  std::vector<std::string> line = arguments;
  line[0] = WindowsPathOf(line[0]);
  const Launch launch{Wide(line[0]), Wide(CommandLineOf(line)), out.write.Get(), err.write.Get()};
  return Run(launch, out, err, options);
}

ChildResult RunInChild(const std::function<void()>& body, const ChildOptions& options) {
  const int call = ++callsInTest;
  if (const char* wanted = std::getenv(kBodyVariable)) {
    // In the child: the earlier calls of the test stand for children that
    // ran elsewhere; the wanted one runs here and ends the process.
    if (std::atoi(wanted) != call) {
      ChildResult elsewhere;
      elsewhere.exited = true;
      elsewhere.exitCode = 0;
      return elsewhere;
    }
    TakeParentHandles();
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(0);
  }
  Pipe out, err;
  OwnedHandle nullOut = NullDevice(GENERIC_WRITE);
  wchar_t self[MAX_PATH * 4];
  ::GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  const std::string filter = "--gtest_filter=" + CurrentTestFilter();
  const Launch launch{self, L"\"" + std::wstring(self) + L"\" " + Wide(filter), nullOut.Get(),
                      nullOut.Get()};
  // The child runs the one test of its filter, whichever shard of the test
  // program the parent is.
  const ShardVariablesHidden hidden;
  ::SetEnvironmentVariableA(kBodyVariable, std::to_string(call).c_str());
  ::SetEnvironmentVariableA(kOutVariable, HandleNumber(out.write.Get()).c_str());
  ::SetEnvironmentVariableA(kErrVariable, HandleNumber(err.write.Get()).c_str());
  ChildResult result = Run(launch, out, err, options);
  for (const char* variable : {kBodyVariable, kOutVariable, kErrVariable}) {
    ::SetEnvironmentVariableA(variable, nullptr);
  }
  return result;
}

}  // namespace btdx::testing
