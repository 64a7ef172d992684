// What an update need not write again: files whose bytes are those of the
// entries they would replace, and an archive that a rewrite would give
// back byte for byte. Telling costs a read of each such file and an
// inflating of its entry, far less than deflating it again.
#pragma once

#include <cstdint>

#include "create/input_tree.h"
#include "create/observer.h"
#include "create/plan.h"
#include "format/archive.h"

namespace btdx::create {

struct UnchangedCount {
  uint64_t carried = 0;  // replacements turned into carried entries
  bool stopped = false;  // the observer asked to stop
};

// Each entry of `plan` that takes the place of a record of `old` and whose
// file holds exactly that entry's bytes (sizes first, then the bytes, the
// entry inflated when packed) keeps the record's data as it is stored. A
// file that cannot be read, or an entry that cannot be, counts as changed:
// the writer then tells why. `workers` threads compare side by side; the
// observer is asked from the calling thread alone, and hears progress.
UnchangedCount CarryUnchanged(Plan& plan, const InputTree& tree, const format::Archive& old,
                              unsigned workers, Observer& observer);

// Whether writing `plan` over `old` would give `old` again, byte for byte:
// each entry carried in its own record, in order, and `old` laid out as
// the writer lays an archive out (the entries' bytes one after another
// from the end of the records, the name table right after them, nothing
// after it).
bool RewritesToSame(const Plan& plan, const format::Archive& old);

}  // namespace btdx::create
