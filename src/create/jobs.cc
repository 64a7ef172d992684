#include "create/jobs.h"

#include <algorithm>

namespace btdx::create {
namespace {

// Whole files of one chunk are gathered into one job up to these bounds, so
// that a tree of small files costs few hand-overs between the workers and
// the writer.
constexpr uint64_t kBatchBytes = 1 << 20;
constexpr uint32_t kBatchFiles = 1024;

// Whether the entry may be copied straight into its place rather than
// read: where that place is known before the entries ahead of it are
// written.
bool CopiedInPlace(const PlanEntry& entry, const Options& options) {
  return StoredAsIs(entry, options) && !entry.carried && entry.size > options.chunkSize;
}

}  // namespace

uint32_t ChunksOf(uint64_t size, uint64_t chunkSize) {
  return static_cast<uint32_t>(std::max<uint64_t>(1, (size + chunkSize - 1) / chunkSize));
}

std::vector<Job> PlanJobs(const Plan& plan, const format::Archive* old, const Options& options,
                          uint64_t dataStart) {
  std::vector<Job> jobs;
  uint64_t batchBytes = 0;
  bool batching = false;  // the last job gathers whole files
  // Where each entry will lie, as long as every entry before it is carried
  // or stored as it is: a packed one's size is known once it is deflated.
  uint64_t at = dataStart;
  bool known = true;
  for (uint32_t e = 0; e < plan.entries.size(); ++e) {
    const PlanEntry& entry = plan.entries[e];
    const uint64_t entryAt = at;
    at += entry.carried ? old->entry(*entry.oldRecord).storedSize() : entry.size;
    const bool inPlace = known && CopiedInPlace(entry, options);
    known = known && (entry.carried || StoredAsIs(entry, options));
    const uint32_t chunks = entry.carried || inPlace ? 1 : ChunksOf(entry.size, options.chunkSize);
    const bool whole = !entry.carried && !inPlace && chunks == 1;
    if (whole && batching && batchBytes + entry.size <= kBatchBytes && jobs.back().entries < kBatchFiles) {
      ++jobs.back().entries;
      batchBytes += entry.size;
      continue;
    }
    for (uint32_t c = 0; c < chunks; ++c) jobs.push_back({e, 1, c, chunks, entryAt, inPlace});
    batching = whole;
    batchBytes = whole ? entry.size : 0;
  }
  return jobs;
}

bool GivesWorkerWork(const Job& job, const Plan& plan, const format::Archive* old) {
  const PlanEntry& entry = plan.entries[job.entry];
  return !entry.carried || old->entry(*entry.oldRecord).packed();
}

}  // namespace btdx::create
