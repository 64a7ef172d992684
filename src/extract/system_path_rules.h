// The path rules of the system that extract writes on, asked of src/platform
// once and handed to the path rule as a value: how the system compares level
// names (on Windows without regard to case, by its own folding), which
// levels it reads as more than a name (drives, streams, devices), and its
// separator. Every command that decides paths as extract does (cat, verify,
// diff) takes them from here.
#pragma once

#include "format/name_rules.h"
#include "platform/files/pending_file.h"

namespace btdx::extract {

format::PathRules SystemPathRules(format::NameForm form);

// The same form, in the words of the system's output folders.
platform::NameForm SystemNameForm(format::NameForm form);

}  // namespace btdx::extract
