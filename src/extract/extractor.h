// Carries out an extraction plan: its files written by several workers at
// once, each into a file without its name that is named only when complete
// and sound, and the outcome reported in record order as if one worker had
// written them one after the other. It prints nothing: what happens goes
// to an observer, and the whole comes back as a summary.
#pragma once

#include <memory>

#include "extract/observer.h"
#include "extract/options.h"
#include "extract/plan.h"
#include "extract/output_tree.h"
#include "format/archive.h"

namespace btdx::extract {

// Plans nothing itself: runs `plan` into `top` (the output folder) and
// returns the summary. `archive`, `plan` and `observer` must outlive the
// call; the observer hears from the calling thread (see observer.h).
Summary Extract(const format::Archive& archive, const Plan& plan, std::unique_ptr<OutputDir> top,
                const Options& options, Observer& observer);

}  // namespace btdx::extract
