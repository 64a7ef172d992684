// -j N, for the commands that run workers side by side.
#pragma once

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

// Adds -j,--jobs to `command`, kept in `jobs`: a whole number of at least 1
// (0 is kept when the option is not given).
void AddWorkersOption(CLI::App& command, unsigned& jobs);

// `asked`, or one worker per processor when 0.
unsigned WorkerCount(unsigned asked);

}  // namespace btdx::cli
