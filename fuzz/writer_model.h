// The commands that write archives (create, update, delete) held to a plain
// model of what the archive must hold. A generator makes random trees of
// files (empty ones, files of a byte to a few MiB, multi-byte UTF-8 names,
// deep and wide folders, names that differ from others only in ASCII case)
// and a random sequence of commands with random options (patterns that
// leave files out or keep them unpacked, updates whose files hold their
// entries' bytes again, dry runs of delete); each command runs
// in this process on the archive and is applied to the model, which is a
// list of entries: stored name, bytes, the record bytes that btdx does not
// read. After every step the archive is read back by the project's reader
// and by the tests' independent one, and both must equal the model; its
// layout must be tight (the entries' bytes one after the other in record
// order from the end of the records, the name table right after them,
// nothing after it); `btdx extract` must give the model's tree; a command
// that fails must leave the archive as it was, and so must an update that
// changes no entry and a dry run; none may leave anything else behind. The same generator runs on fixed seeds in the tests and on
// the fuzzer's input in fuzz_writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace btdx::fuzzing {

// Where the generator's choices come from.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number below `bound` (0 when `bound` is 0 or 1).
  virtual uint64_t Below(uint64_t bound) = 0;

  bool OneIn(uint64_t n) { return Below(n) == 0; }
  uint64_t Between(uint64_t low, uint64_t high) { return low + Below(high - low + 1); }
};

// A seeded generator's numbers, for the tests: the same seed, the same run.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(uint64_t seed) : state_(seed) {}
  uint64_t Below(uint64_t bound) override;

 private:
  uint64_t state_;
};

// The fuzzer's input, read from the front as each choice needs it; once
// it runs out, a seeded generator's numbers, seeded by the whole input: a
// short input still makes a whole sequence, the same on every run.
class InputChoices final : public Choices {
 public:
  InputChoices(const uint8_t* data, size_t size);
  uint64_t Below(uint64_t bound) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  SeededChoices after_;
};

struct ModelLimits {
  int steps = 10;       // commands after the one that made the archive, at most
  int largeFiles = 2;   // names that may hold files of more than a chunk, at most
  // Whether a run may have a folder of more files than the writer gathers
  // into one job, and an archive of more entries than it writes records at
  // once.
  bool wideFolders = true;
};

// fuzz_writers' limits: shorter runs than the tests' seeds, with at most
// one large file and no wide folder (the seeds cover them), so that every
// run is a whole sequence under the sanitizers and the fuzzer goes through
// many.
inline ModelLimits FuzzingLimits() { return {.steps = 6, .largeFiles = 1, .wideFolders = false}; }

struct ModelOutcome {
  int steps = 0;        // commands run
  // Empty when every step matched the model; otherwise the steps so far,
  // each with its command line and exit code, and what differed.
  std::string failure;
};

// Runs a generated sequence in `folder`, which must exist and be empty; it
// holds the archive, the tree of each step and the extracted tree.
ModelOutcome RunWriterModel(Choices& choices, const ModelLimits& limits,
                            const std::filesystem::path& folder);

}  // namespace btdx::fuzzing
