// Writes the archive that a plan describes into an archive output: the
// files' bytes deflated by several workers at once, in chunks of fixed size,
// and joined in record order, so that the bytes are the same for any number
// of workers; carried entries copied as they are stored. Memory stays
// bounded whatever the payload: a window of chunks is in flight, and each is
// written as soon as its turn comes.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "create/archive_output.h"
#include "create/input_tree.h"
#include "create/observer.h"
#include "create/plan.h"
#include "format/archive.h"

namespace btdx::create {

// The size of the pieces in which files are read and deflated by default:
// fixed for a run, so that the deflated bytes never depend on the workers.
// It decides the deflated bytes, so archives made with another differ.
inline constexpr uint64_t kChunkSize = 1 << 20;

struct Options {
  int level = 6;       // zlib's, 0-9
  bool store = false;  // every entry as is
  unsigned workers = 1;
  // The sizes that choose the engine's paths; tests reach each with small
  // data. A file of more than a chunk is deflated in chunks, or, stored,
  // copied straight into its place in pieces of `copyPiece`.
  uint64_t chunkSize = kChunkSize;
  uint64_t copyPiece = uint64_t{64} << 20;
  size_t mostInFlight = 8;  // jobs being read or deflated at once, at most
};

struct Summary {
  enum class Outcome {
    kWritten,  // the output holds the whole archive
    kRefused,  // some file could not be stored (the observer was told)
    kStopped,  // the observer asked to stop
    kFailed,   // writing, or reading the old archive, failed: `error`
    // The archive's folder took no temporary file, so nothing was tried
    // (ArchiveFile::Write alone): `error`.
    kFolderRefused,
  } outcome = Outcome::kWritten;
  Error error;
  uint64_t entries = 0;
  uint64_t bytesIn = 0;      // of the entries, unpacked
  uint64_t archiveSize = 0;
};

// `old` is the archive being rewritten (update, delete), for carried and
// replaced records; null for a new one. `tree` holds the plan's files; null
// when every entry is carried (delete).
Summary WriteArchive(const Plan& plan, const InputTree* tree, const format::Archive* old,
                     const Options& options, ArchiveOutput& output, Observer& observer);

}  // namespace btdx::create
