// The workers' work for a plan, cut before anything is read: whole small
// files gathered into one job, larger files a job per chunk, stored files
// larger than a chunk copied straight into their places where those are
// known in advance. Decided from the plan and the options alone, so that
// the jobs, and the bytes, never depend on the workers.
#pragma once

#include <cstdint>
#include <vector>

#include "create/engine.h"
#include "create/plan.h"
#include "format/archive.h"

namespace btdx::create {

// The unit of the workers' work: whole entries of one chunk each, side by
// side in record order, or one chunk of a larger entry.
struct Job {
  uint32_t entry;
  uint32_t entries;  // from `entry` on, each whole; 1 for a chunk
  uint32_t chunk;
  uint32_t chunks;   // of the entry, when it is one
  // Where a stored entry larger than a chunk lies in the archive: it is
  // copied straight there, in the kernel where the system can.
  uint64_t at = 0;
  bool inPlace = false;  // the entry is copied so
};

// The chunks of a file of `size` bytes: one at least.
uint32_t ChunksOf(uint64_t size, uint64_t chunkSize);

// Whether the file goes in as it is, not packed.
inline bool StoredAsIs(const PlanEntry& entry, const Options& options) {
  return options.store || entry.store;
}

// The jobs for `plan`, whose entries' data begins at `dataStart`; `old` is
// the archive that carried entries come from.
std::vector<Job> PlanJobs(const Plan& plan, const format::Archive* old, const Options& options,
                          uint64_t dataStart);

// Whether a worker has anything to do for the job: a carried entry that is
// stored is the writer's copy alone.
bool GivesWorkerWork(const Job& job, const Plan& plan, const format::Archive* old);

}  // namespace btdx::create
