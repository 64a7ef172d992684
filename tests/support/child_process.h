// Runs a program as a child process and collects what it did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace btdx::testing {

enum class StandardInput { kNull, kTerminal };
enum class StandardOutput { kCaptured, kClosedPipe };

struct ChildOptions {
  std::filesystem::path workingFolder;  // empty: the current one
  StandardInput input = StandardInput::kNull;
  std::string typed;  // with a terminal: what the user types at once
  // With a terminal (POSIX): asked every few milliseconds while the child
  // runs, with its standard output so far and whether it is seen blocked in
  // a read of its terminal; each text it returns is typed. Lets a test type
  // only once the child waits, however slowly it got there.
  std::function<std::string(const std::string& out, bool readingTerminal)> typeWhen;
  StandardOutput output = StandardOutput::kCaptured;
  uint64_t memoryLimitBytes = 0;  // address-space limit; 0 for none
  int timeoutSeconds = 240;       // then the child is killed: a guard, not a measure
  // POSIX only, for the cases a test cannot make otherwise:
  // the largest file the child may write (writes beyond fail); 0 for none.
  uint64_t fileSizeLimitBytes = 0;
  // The child's private memory, counted as it is written (not the address
  // space that threads reserve for their heaps); 0 for none.
  uint64_t dataLimitBytes = 0;
  // The stack of the child's main thread, and so of the threads it starts
  // with the default size; 0 to keep the test's own.
  uint64_t stackLimitBytes = 0;
  // Standard error on a terminal, whose output is collected as `err`.
  bool errorToTerminal = false;
  // Standard output on a terminal of its own (POSIX), collected as `out`.
  bool outputToTerminal = false;
  // Asked with what came on standard error so far; once it says yes, the
  // child gets `interruptSignal` (POSIX numbers: 2, SIGINT as from Ctrl-C,
  // by default).
  std::function<bool(const std::string& err)> interruptWhen;
  int interruptSignal = 2;
};

struct ChildResult {
  bool exited = false;  // false when a signal ended it
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
  double seconds = 0;
  bool timedOut = false;
  bool typedWhen = false;  // ChildOptions::typeWhen returned text, and it was typed
  bool interrupted = false;  // SIGINT was sent
};

ChildResult RunChild(const std::vector<std::string>& arguments, const ChildOptions& options = {});

// The built btdx program, run as a child with these arguments.
inline ChildResult RunBtdx(std::vector<std::string> arguments, const ChildOptions& options = {}) {
  arguments.insert(arguments.begin(), BTDX_PROGRAM_PATH);
  return RunChild(arguments, options);
}

// Runs `body` in a forked child of the test process (for paths that end the
// process); the child's exit code, standard output and error come back.
ChildResult RunInChild(const std::function<void()>& body, const ChildOptions& options = {});

// Whether ChildOptions::memoryLimitBytes can hold a child. Not in a build
// with AddressSanitizer: its shadow memory alone lies far beyond any such
// limit, and its allocator reports exhausted memory itself instead of
// failing the allocation.
constexpr bool MemoryLimitsApply() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The program under test.
inline std::string UnpackProgram() { return BTDX_UNPACK_PATH; }

// The program under test run on one archive path.
inline ChildResult Unpack(const std::string& archivePath, const ChildOptions& options = {}) {
  return RunChild({UnpackProgram(), archivePath}, options);
}

}  // namespace btdx::testing
