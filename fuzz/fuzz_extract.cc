// The fuzz target of btdx extract: every input is taken as an archive file
// and extracted with two workers into a private sandbox; then the promises
// of extract_check.h are checked. A broken one stops the fuzzer like a
// crash, with the input kept; sanitizers (threads included), the fuzzer's
// timeout and its memory limits watch the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extract_check.h"
#include "unpack_sandbox.h"

namespace {

using btdx::fuzzing::UnpackSandbox;

// Inputs are at most a few KiB; more than this would be many entries
// sharing the same bytes, which only costs time.
constexpr uint64_t kByteLimit = 64 << 20;

UnpackSandbox& Sandbox() {
  // Destroyed at a normal exit of the fuzzer, which removes the sandbox.
  static const auto sandbox =
      std::make_unique<UnpackSandbox>(std::filesystem::temp_directory_path());
  return *sandbox;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  UnpackSandbox& sandbox = Sandbox();
  sandbox.PutArchive({reinterpret_cast<const char*>(data), size});
  const std::vector<std::string> broken =
      btdx::fuzzing::BrokenExtractPromises(sandbox, 2, kByteLimit);
  for (const std::string& line : broken) {
    std::fprintf(stderr, "==btdx== broken promise: %s\n", line.c_str());
  }
  if (!broken.empty()) std::abort();
  sandbox.Clear();
  return 0;
}
