// Whether two entries, of one archive or of two, hold the same bytes once
// inflated: sizes first, then the bytes side by side, each entry inflated
// when packed, in bounded pieces whatever their length.
#pragma once

#include "format/archive.h"
#include "format/entry.h"
#include "base/result.h"

namespace btdx::format {

// True when the bytes are the same. An error when either entry cannot be
// read (damaged, or reading fails) before a difference shows; then
// `failedSide`, when given, says which: 1 for the first, 2 for the second.
// The second entry is read on a thread of its own while the first is read
// on the caller's.
Result<bool> SameEntryBytes(const Archive& firstArchive, const Entry& first, const Archive& secondArchive,
                            const Entry& second, int* failedSide = nullptr);

}  // namespace btdx::format
