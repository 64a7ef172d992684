/*
 * Runs a program or a function in a forked child and collects its output, errors, exit state and
 * running time. Run prepares pipes or terminals, forks, and in the child connects the standard
 * streams and sets the limits before the body starts. In the parent, Drain reads both streams
 * until they end, and meanwhile kills on timeout, sends the requested signal and types text. The
 * child is waited for only after that, so it cannot block on a full pipe that nobody reads.
 */
#include "support/child_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace btdx::testing {
namespace {

// Has no destructor: Run and Drain close the ends by hand.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // The flag closes both ends on exec. The copies that dup2 makes on the standard streams do not
    // inherit it and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read = fds[0], write = fds[1];
  }
};

// Whether the process is blocked in a read of its standard input, as the
// system shows it: the number of the system call it waits in and its first
// argument (nothing like that while it runs).
bool IsReadingStandardInput(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string firstArgument;
  // For a running process the file starts with a word instead of a number, so the first extraction
  // fails and the answer is false. A file that cannot be opened gives false too.
  return syscall >> number >> firstArgument && number == SYS_read && firstArgument == "0x0";
}

// Types the text that ChildOptions::typeWhen returns.
void TypeWhenAsked(const ChildOptions& options, int terminal, pid_t pid, ChildResult& result) {
  if (!options.typeWhen || terminal < 0) return;
  // Asked again on each pass of Drain, even after something was typed, so the callback must return
  // empty text once it has nothing more to type.
  const std::string text = options.typeWhen(result.out, IsReadingStandardInput(pid));
  if (text.empty()) return;
  [[maybe_unused]] const ssize_t typed = ::write(terminal, text.data(), text.size());
  result.typedWhen = true;
}

void Drain(int outFd, int errFd, pid_t pid, int terminal, const ChildOptions& options,
           ChildResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // While a text may be typed, the child is looked at every few
  // milliseconds.
  const auto wakeUp = [&](int64_t left) {
    // With 5 ms left the wait is 5 ms. Once the deadline has passed the cap applies, since poll
    // would take a negative wait as endless.
    const int64_t cap = options.typeWhen ? 20 : 1000;
    return static_cast<int>(left > 0 ? std::min(left, cap) : cap);
  };
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // The flag makes this happen once. The loop then goes on, so output written before the kill is
    // still collected.
    if (left <= 0 && !result.timedOut) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
    }
    const int ready = ::poll(fds, 2, wakeUp(left));
    for (int i = 0; ready > 0 && i < 2; ++i) {
      // A hangup can come without POLLIN. Reading then returns the end or an error, which closes
      // the stream below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
      // Asked after new error bytes arrive, with all the error text so far, so a phrase split over
      // two reads is still found. The signal is sent at most once.
      if (i == 1 && n > 0 && !result.interrupted && options.interruptWhen &&
          options.interruptWhen(result.err)) {
        ::kill(pid, options.interruptSignal);
        result.interrupted = true;
      }
    }
    if (!result.timedOut) TypeWhenAsked(options, terminal, pid, result);
  }
}

ChildResult Run(const std::function<void()>& body, const ChildOptions& options) {
  Pipe out, err;
  int terminal = -1, terminalPeer = -1;
  if (options.input == StandardInput::kTerminal &&
      ::openpty(&terminal, &terminalPeer, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  // Standard error on a terminal of its own, read in place of the pipe.
  int errorTerminal = -1, errorTerminalPeer = -1;
  if (options.errorToTerminal) {
    if (::openpty(&errorTerminal, &errorTerminalPeer, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    ::fcntl(errorTerminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(errorTerminalPeer, F_SETFD, FD_CLOEXEC);
  }
  // Standard output likewise.
  int outputTerminal = -1, outputTerminalPeer = -1;
  if (options.outputToTerminal) {
    if (::openpty(&outputTerminal, &outputTerminalPeer, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    ::fcntl(outputTerminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(outputTerminalPeer, F_SETFD, FD_CLOEXEC);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (options.input == StandardInput::kTerminal) {
      ::dup2(terminalPeer, STDIN_FILENO);
    } else {
      // Reading from here gives the end of input at once, so a child that asks for input does not
      // hang.
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
    }
    // This pipe is made after the fork, so the child holds its sole reading end. With that closed,
    // a write to standard output raises SIGPIPE or fails with EPIPE.
    if (options.output == StandardOutput::kClosedPipe) {
      Pipe closed;
      ::close(closed.read);
      ::dup2(closed.write, STDOUT_FILENO);
    } else {
      ::dup2(options.outputToTerminal ? outputTerminalPeer : out.write, STDOUT_FILENO);
    }
    ::dup2(options.errorToTerminal ? errorTerminalPeer : err.write, STDERR_FILENO);
    // Happens before the body, so a relative program path is looked up from the working folder.
    // Leaving with _exit skips the exit handlers and stream buffers copied from the parent.
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) _exit(126);
    // This limit and those below are set in the child alone and survive execv, so they bind the
    // program that is started but not the tests.
    if (options.memoryLimitBytes) {
      const rlimit limit{options.memoryLimitBytes, options.memoryLimitBytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (options.dataLimitBytes) {
      const rlimit limit{options.dataLimitBytes, options.dataLimitBytes};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
    if (options.stackLimitBytes) {
      const rlimit limit{options.stackLimitBytes, options.stackLimitBytes};
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    if (options.fileSizeLimitBytes) {
      // A write past the limit then fails (EFBIG) instead of ending the child.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{options.fileSizeLimitBytes, options.fileSizeLimitBytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    body();
    // Reached when the body returns, which counts as success with code 0.
    _exit(0);
  }
  ::close(out.write);
  ::close(err.write);
  if (terminalPeer >= 0) ::close(terminalPeer);
  // The parent's copy of the child's side has to go before Drain, or the terminal would never
  // report that the child is gone. The pipe's reading end is closed here because Drain reads the
  // terminal in its place.
  if (errorTerminalPeer >= 0) {
    ::close(errorTerminalPeer);
    ::close(err.read);
  }
  if (outputTerminalPeer >= 0) {
    ::close(outputTerminalPeer);
    ::close(out.read);
  }
  // Written before Drain starts; the terminal keeps the text until the child reads it.
  if (terminal >= 0 && !options.typed.empty()) {
    [[maybe_unused]] const ssize_t typed = ::write(terminal, options.typed.data(), options.typed.size());
  }
  ChildResult result;
  // A terminal's reading side reports an error, not the end, once the child
  // is gone: Drain takes either as the end.
  Drain(options.outputToTerminal ? outputTerminal : out.read,
        options.errorToTerminal ? errorTerminal : err.read, pid, terminal, options,
        result);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (terminal >= 0) ::close(terminal);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.exited = WIFEXITED(status);
  // After a timeout kill `exited` is false, the code is -1 and `signal` is SIGKILL.
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace

// The first argument is the path of the program; execv does not search PATH, and the list must not
// be empty.
ChildResult RunChild(const std::vector<std::string>& arguments, const ChildOptions& options) {
  return Run([&] {
    std::vector<char*> argv;
    // execv wants pointers to non-const characters. They point into `arguments`, which lives until
    // Run returns.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails, so 127 tells a program that could not be started.
    _exit(127);
  }, options);
}

// The body works on the child's copy of memory: what it changes there is not seen by the caller,
// so results have to come back through the streams or the exit code.
ChildResult RunInChild(const std::function<void()>& body, const ChildOptions& options) {
  return Run(body, options);
}

}  // namespace btdx::testing
