// What create, update and delete share: the engine of src/create run into
// a temporary beside the archive, which takes the archive's name only when
// complete; its news shown on the console; the exit code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/clock.h"
#include "cli/console.h"
#include "cli/workers_option.h"
#include "format/name_decoder.h"
#include "cli/progress_line.h"
#include "create/engine.h"
#include "create/plan.h"

namespace CLI {
class App;
}

namespace btdx::cli {

// The outside world that writing an archive consults: the time, for the
// progress line, and whether the user asked to stop (Ctrl-C).
struct WriteSeams {
  const Clock& clock;
  std::function<bool()> interrupted;
};

// The options of create and update.
struct CreateOptions {
  std::string archive;             // as the user gave it
  std::string folder = ".";        // -C: what the paths are relative to
  unsigned jobs = 0;               // -j; 0: one worker per processor
  int level = 6;                   // --level
  bool store = false;              // --store
  std::string encoding;            // --names: the code page of stored names; empty: the system's
  std::string listFile;            // -T: more paths, one a line ("-": standard input)
  bool verbose = false;            // -v
  bool quiet = false;              // -q
  std::vector<std::string> paths;
};

void AddCreateOptions(CLI::App& command, CreateOptions& options);

// Writes the archive that `plan` describes over ARCHIVE (`old` is the one it
// replaces, closed before the new one takes its place), reporting on the
// console. The exit code.
int WriteArchiveFile(const create::Plan& plan, const create::InputTree& tree,
                     std::optional<format::Archive>& old, const create::Settings& settings,
                     const std::string& archive, bool verbose, bool quiet,
                     const format::NameDecoder& names, Console& console, const WriteSeams& seams);

// The console's side of the engine: messages, -v, the progress line.
class ConsoleObserver : public create::Observer {
 public:
  ConsoleObserver(Console& console, const format::NameDecoder& names, bool verbose, bool quiet,
                  const WriteSeams& seams);
  void EntryStored(const create::PlanEntry& entry, uint32_t position) override;
  void FileRefused(const std::string& path, const std::string& reason) override;
  void PassedOver(const std::string& path, const std::string& why) override;
  void Progress(const create::ProgressCounts& counts) override;
  bool ShouldStop() override;
  void Clear() { progress_.Clear(); }

 private:
  Console& console_;
  const format::NameDecoder& names_;
  bool verbose_, quiet_;
  const WriteSeams& seams_;
  ProgressLine progress_;
  bool stopped_ = false;
};

// A path of the tree ("/" between levels) as messages show it.
std::string ShownPath(const std::string& path);

}  // namespace btdx::cli
