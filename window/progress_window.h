// The progress window: the archive's name, a progress bar, the current
// entry and Cancel while a job runs on its worker thread; at the end it
// closes by itself when all went well, and otherwise lists the problems
// with a button that copies them. It only shows: the job's thread reports
// into it (JobReport), and it hands Cancel back through an event.
#pragma once

#include "window/job.h"

namespace btdx::window {

// Shows the window, runs `request` and returns the program's exit code.
int RunWindow(const JobRequest& request);

}  // namespace btdx::window
