// The fuzz target of the whole-format reader: every input is taken as an
// archive file, opened, each entry read (stored or inflated), listed as JSON
// and verified. A broken promise (see read_check.h) stops the fuzzer like a
// crash, with the input kept; sanitizers, the fuzzer's timeout and its
// memory limits watch the rest (memory that grows with a header field, a
// stream that inflates without end).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "read_check.h"

namespace {

// One file for every input, named so that fuzzers side by side never share
// it, and removed when the fuzzer ends normally.
class InputFile {
 public:
  InputFile()
      : path_(std::filesystem::temp_directory_path() /
              ("btdx-fuzz-read-" + std::to_string(std::random_device()()) + ".arc")) {}
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& ArchivePath() {
  static const InputFile file;
  return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::filesystem::path& path = ArchivePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const std::vector<std::string> broken = btdx::fuzzing::BrokenReadPromises(path);
  for (const std::string& line : broken) {
    std::fprintf(stderr, "==btdx== broken promise: %s\n", line.c_str());
  }
  if (!broken.empty()) std::abort();
  return 0;
}
