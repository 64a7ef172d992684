// btdx create [-C DIR] [-j N] [--level N | --store] [--names ENCODING] [-T FILE] [-v] [-q] ARCHIVE [PATH...]
// btdx update [the same options] ARCHIVE PATH...
#pragma once

#include "cli/archive_writing.h"

namespace CLI {
class App;
}

namespace btdx::cli {
class HelpLayout;
}

namespace btdx::cli {

// With the system's clock and Ctrl-C.
int RunCreate(const CreateOptions& options, Console& console);
int RunCreate(const CreateOptions& options, Console& console, const WriteSeams& seams);
int RunUpdate(const CreateOptions& options, Console& console);
int RunUpdate(const CreateOptions& options, Console& console, const WriteSeams& seams);

void AddCreateCommand(CLI::App& app, Console& console, int& exitCode);
// Update needs a PATH or -T's FILE; `layout` shows PATH as needed.
void AddUpdateCommand(CLI::App& app, Console& console, int& exitCode, HelpLayout& layout);

}  // namespace btdx::cli
