// The fuzz target: every input is taken as a whole archive file and unpacked
// by the real extraction inside a private sandbox. Afterwards the promises
// made for any archive are checked; a broken one stops the fuzzer like a
// crash, with the input kept. That the extraction returns at all is a
// promise too: an exit or an endless loop inside it is caught by the fuzzer
// itself (a target that exits, a timeout), and so is memory that grows with
// a header field (its malloc and RSS limits).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/unpack_archive.h"
#include "unpack_sandbox.h"

namespace {

using btdx::fuzzing::UnpackSandbox;

UnpackSandbox& Sandbox() {
  // Destroyed at a normal exit of the fuzzer, which removes the sandbox.
  static const auto sandbox =
      std::make_unique<UnpackSandbox>(std::filesystem::temp_directory_path());
  return *sandbox;
}

// Both openings of the archive must be closed on every way out.
std::size_t OpenHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

[[noreturn]] void ReportBroken(const std::vector<std::string>& broken) {
  for (const std::string& line : broken) {
    std::fprintf(stderr, "==btdx== broken promise: %s\n", line.c_str());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The listing lines would drown the fuzzer's own report, which goes to
  // standard error; the same file descriptor is kept, now on /dev/null.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  Sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  UnpackSandbox& sandbox = Sandbox();
  sandbox.PutArchive({reinterpret_cast<const char*>(data), size});
  const std::size_t handlesBefore = OpenHandleCount();

  btdx::UnpackArchive(btdx::Text(sandbox.ArchivePath().string()));

  std::vector<std::string> broken = sandbox.BrokenPromises(size);
  if (OpenHandleCount() != handlesBefore) broken.push_back("a file handle was left open");
  if (!broken.empty()) ReportBroken(broken);
  sandbox.Clear();
  return 0;
}
