// What a worker does with a job: reads its files' chunks, each primed with
// the 32 KiB before it, and deflates them unless they are stored, into a
// slot that waits for its turn to be written; copies a stored file larger
// than a chunk straight into its place; inflates a packed entry to be
// carried over once, to see that it is sound. It keeps nothing of the
// writer's: what it learns goes into the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "create/archive_output.h"
#include "create/engine.h"
#include "create/input_tree.h"
#include "create/jobs.h"
#include "create/plan.h"
#include "format/archive.h"
#include "format/deflate_stream.h"

namespace btdx::create {

// One file's chunk within a job's outcome.
struct Part {
  size_t inputAt = 0;     // where its dictionary begins in the slot's input
  size_t dictionary = 0;  // bytes of input before the chunk
  size_t length = 0;      // of the chunk
  size_t outputAt = 0, outputLength = 0;
  bool packed = false;    // the output holds deflated bytes; otherwise the input is stored
  bool copied = false;    // already in the archive, in its place
  uint32_t adler = 1;     // of the chunk's bytes
  std::string failure;    // non-empty: the file cannot be stored
};

// A job's outcome, waiting for its turn to be written. Its buffers keep
// their room from job to job.
struct Slot {
  bool done = false;
  std::vector<char> input;   // each part's dictionary, chunk and one byte to see growth
  std::vector<char> output;  // the parts' deflated bytes
  std::vector<Part> parts;
  std::optional<Error> carriedFault;  // of a carried entry: it must not be carried
};

// What a reader asks of the run it works for, from any thread.
class RunSignals {
 public:
  virtual ~RunSignals() = default;
  // The run ends: the job is left where it is.
  virtual bool stopped() = 0;
  // A file was refused, so nothing will be written: nothing need be deflated.
  virtual bool refused() const = 0;
  // A write into the archive failed (a full disk): the run ends with it.
  virtual void WriteFailed(Error error) = 0;
};

class ChunkReader {
 public:
  // `tree` may be null when every entry is carried.
  ChunkReader(const Plan& plan, const InputTree* tree, const format::Archive* old, const Options& options,
              ArchiveOutput& output, RunSignals& signals)
      : plan_(plan), tree_(tree), old_(old), options_(options), output_(output), signals_(signals) {}

  // Does `job` into `slot`. `deflater` is the calling thread's own, made
  // when a job first needs one. Safe from several threads at once, each
  // with its own slot and deflater.
  void Run(const Job& job, Slot& slot, std::unique_ptr<format::ChunkDeflater>& deflater) const;
  // The plan's file at `path`, for reading.
  Result<std::unique_ptr<InputFile>> Open(const TreeFile& path) const;

 private:
  // Reads one chunk of entry `e` into the slot's input at `part.inputAt`;
  // deflates it unless it is to be stored.
  void RunPart(uint32_t e, uint32_t chunk, uint32_t chunks, Slot& slot, Part& part,
               format::ChunkDeflater* deflater) const;
  // Copies a stored entry straight into its place at `at`.
  void CopyPart(uint32_t e, uint64_t at, InputFile& file, Part& part) const;
  // Why the carried entry `e` must not be carried, or nothing: a packed
  // entry is inflated once, as verify does, since its bytes go over as
  // they are stored.
  std::optional<Error> CarriedFault(uint32_t e) const;

  const Plan& plan_;
  const InputTree* tree_;
  const format::Archive* old_;
  const Options& options_;
  ArchiveOutput& output_;
  RunSignals& signals_;
};

}  // namespace btdx::create
