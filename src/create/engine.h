// Writes the archive that a plan describes into a pending file: the files'
// bytes deflated by several workers at once, in chunks of fixed size, and
// joined in record order, so that the bytes are the same for any number of
// workers; carried entries copied as they are stored. Memory stays bounded
// whatever the payload: a window of chunks is in flight, and each is written
// as soon as its turn comes.
#pragma once

#include <cstdint>
#include <string>

#include "create/input_tree.h"
#include "create/observer.h"
#include "create/plan.h"
#include "format/archive.h"
#include "platform/pending_file.h"

namespace btdx::create {

// The size of the pieces in which files are read and deflated: fixed, so
// that the deflated bytes never depend on the workers.
inline constexpr uint64_t kChunkSize = 1 << 20;

struct Settings {
  int level = 6;       // zlib's, 0-9
  bool store = false;  // every entry as is
  unsigned workers = 1;
};

struct Summary {
  enum class Outcome {
    kWritten,  // the pending file holds the whole archive
    kRefused,  // some file could not be stored (the observer was told)
    kStopped,  // the observer asked to stop
    kFailed,   // writing or reading the old archive failed: `reason`
  } outcome = Outcome::kWritten;
  std::string reason;
  uint64_t entries = 0;
  uint64_t bytesIn = 0;      // of the entries, unpacked
  uint64_t archiveSize = 0;
};

// `old` is the archive being rewritten (update, delete), for carried and
// replaced records; null for a new one.
Summary WriteArchive(const Plan& plan, const InputTree& tree, const format::Archive* old,
                     const Settings& settings, platform::PendingFile& output, Observer& observer);

}  // namespace btdx::create
