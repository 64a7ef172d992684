// The fuzz target of the writers: each input drives the generator of
// writer_model.h (the names, the trees, the commands and their options),
// and every step is held to the model. A difference stops the fuzzer like
// a crash, with the input kept and the steps printed; the sanitizers watch
// the rest. At its end the fuzzer prints how many commands it ran.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "writer_model.h"

namespace {

namespace fs = std::filesystem;

// Commands run by this process, said when it ends.
struct CommandCount {
  uint64_t runs = 0;
  uint64_t commands = 0;
  ~CommandCount() {
    std::fprintf(stderr, "fuzz_writers: %llu commands in %llu runs\n", static_cast<unsigned long long>(commands),
                 static_cast<unsigned long long>(runs));
  }
};

CommandCount counted;

// A folder of this process's own below the temporary folder, emptied
// before each run and removed at the end.
class Workspace {
 public:
  Workspace() : path_(fs::temp_directory_path() / ("btdx-fuzz-writers-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Emptied() const {
    for (const auto& item : fs::directory_iterator(path_)) fs::remove_all(item.path());
    return path_;
  }

 private:
  fs::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto workspace = std::make_unique<Workspace>();
  btdx::fuzzing::InputChoices choices(data, size);
  const btdx::fuzzing::ModelOutcome outcome =
      btdx::fuzzing::RunWriterModel(choices, btdx::fuzzing::FuzzingLimits(), workspace->Emptied());
  ++counted.runs;
  counted.commands += static_cast<uint64_t>(outcome.steps);
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "==btdx== the writers differ from the model:\n%s", outcome.failure.c_str());
    std::abort();
  }
  return 0;
}
