// Carries out an extraction plan: its files written by several workers at
// once, each into a file without its name that is named only when complete
// and sound, and the outcome reported in record order as if one worker had
// written them one after the other. It prints nothing: what happens goes
// to an observer, and the whole comes back as a summary.
#pragma once

#include <memory>

#include "extract/extract_observer.h"
#include "extract/extract_options.h"
#include "extract/extract_plan.h"
#include "extract/output_tree.h"
#include "format/archive.h"

namespace btdx::extract {

// Plans nothing itself: runs `plan` into `top` (the output folder) and
// returns the summary. `archive`, `plan` and `observer` must outlive the
// call; the observer hears from the calling thread (see extract_observer.h).
ExtractSummary Extract(const format::Archive& archive, const ExtractPlan& plan,
                       std::unique_ptr<OutputDir> top, const ExtractOptions& options,
                       ExtractObserver& observer);

}  // namespace btdx::extract
