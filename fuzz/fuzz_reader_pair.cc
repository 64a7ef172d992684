// The fuzz target of the reader pair: every input is taken as the choices
// of the hostile-names generator (hostile_names_archive.h), whose archive
// btdx-unpack unpacks in this process and btdx extract extracts, each in
// a sandbox of its own; then the promises of both are checked and the two
// trees compared (reader_pair.h). A fault stops the fuzzer like a crash,
// with the input kept; the sanitizers watch the rest.
#include <sanitizer/common_interface_defs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/unpack_archive.h"
#include "reader_pair.h"

namespace {

using btdx::fuzzing::ReaderPair;

ReaderPair& Pair() {
  // Destroyed at a normal exit of the fuzzer, which removes the sandboxes.
  static const auto pair = std::make_unique<ReaderPair>(std::filesystem::temp_directory_path());
  return *pair;
}

// Standard error as the fuzzer started with it, and /dev/null.
int savedError = -1;
int nullDevice = -1;

// The unpacker names on standard error every file it does not write, which
// hostile names make many of: they would bury the fuzzer's own report. Its
// standard error goes to /dev/null while it runs; the sanitizers report to
// the standard error that the fuzzer started with.
void UnpackQuietly(const std::filesystem::path& archive) {
  std::fflush(stderr);
  ::dup2(nullDevice, STDERR_FILENO);
  btdx::UnpackArchive(btdx::Text(archive.string()));
  ::dup2(savedError, STDERR_FILENO);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The listing lines go nowhere, as in fuzz_unpack.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  savedError = ::dup(STDERR_FILENO);
  nullDevice = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedError < 0 || nullDevice < 0) std::abort();
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedError)));
  Pair();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const btdx::fuzzing::PairOutcome outcome = Pair().Run({data, size}, UnpackQuietly);
  for (const std::string& line : outcome.faults) {
    std::fprintf(stderr, "==btdx== reader pair: %s\n", line.c_str());
  }
  if (!outcome.faults.empty()) std::abort();
  return 0;
}
