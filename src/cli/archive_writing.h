// What create, update and delete share on the command line: their options,
// the console's side of the engine that writes the archive file
// (create/archive_file.h), and how its outcomes become messages and exit
// codes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cause_tally.h"
#include "cli/clock.h"
#include "cli/console.h"
#include "cli/workers_option.h"
#include "format/name_decoder.h"
#include "cli/progress_line.h"
#include "create/archive_file.h"
#include "create/engine.h"
#include "create/plan.h"

namespace CLI {
class App;
}

namespace btdx::cli {

// The outside world that writing an archive consults: the time, for the
// progress line, and which signal (if any) asked it to stop (0: none).
struct WriteSeams {
  const Clock& clock;
  std::function<int()> interruption;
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
  std::vector<std::string> exclude;        // --exclude: paths left out
  std::vector<std::string> storeMatching;  // --store-matching: files kept as they are
  bool verbose = false;            // -v
  bool quiet = false;              // -q
  std::vector<std::string> paths;
};

void AddCreateOptions(CLI::App& command, CreateOptions& options);

// What -v prints on standard output, one entry a line.
enum class ShownEntries {
  kNone,
  kEach,     // every stored name (create)
  kChanges,  // "added: NAME" and "replaced: NAME", not what is carried over (update)
};

// Holds the archive that `archive` names for a rewrite (create::ArchiveFile),
// saying once, unless `quiet`, that another run holds it while it waits;
// Ctrl-C ends the wait. Refuse tells an error.
Result<create::ArchiveFile> HoldArchive(const std::string& archive, bool quiet, Console& console,
                                        const WriteSeams& seams);

// Holds the archive and reads it for a rewrite (update, delete): kDone
// with `archive` set, or the exit code after a message (2 for an archive
// that cannot be opened, as for the reading commands).
int HoldForRewrite(const std::string& archive, bool quiet, Console& console, const WriteSeams& seams,
                   std::optional<create::ArchiveFile>& held);

// The message and exit code of an archive that cannot be held or written:
// 128 and the signal when stopped, 2 for an ARCHIVE that names a folder or
// a folder that takes no new file, 1 otherwise.
int Refuse(const std::string& archive, const Error& error, Console& console, const WriteSeams& seams);

// The console's side of the engine: messages, -v, the progress line. Of
// the files refused for one reason the first is named (each with -v), and
// Conclude counts them all in one line.
class ConsoleObserver : public create::Observer {
 public:
  // `verbose`: every file refused is named, not only the first of a reason.
  ConsoleObserver(Console& console, const format::NameDecoder& names, ShownEntries shown, bool verbose,
                  bool quiet, const WriteSeams& seams);
  void EntryStored(const create::PlanEntry& entry, uint32_t position) override;
  void FileRefused(const std::string& path, const std::string& reason) override;
  void PassedOver(const std::string& path, const std::string& why) override;
  void EmptyFolder(const std::string& path) override;
  void Progress(const create::ProgressCounts& counts) override;
  bool ShouldStop() override;
  void Clear() { progress_.Clear(); }
  // One notice of the empty folders met, which are not stored; each one
  // named when `verbose`.
  void SayEmptyFolders(bool verbose);
  // The closing line of an archive written, on a terminal: how many files
  // of how many bytes in what time, the archive's size and its share of them.
  void Close(const create::Summary& summary);
  // What a write came to, told on the console once the engine is done
  // (`archive` as the user gave it; `rewriting`: an earlier archive is
  // left as it was): the exit code.
  int Finish(const create::Summary& summary, const std::string& archive, bool rewriting);
  // "btdx: ARCHIVE: OUTCOME: 354 files refused: REASON", when any was.
  void Conclude(std::string_view archive, std::string_view outcome);

 private:
  Console& console_;
  const format::NameDecoder& names_;
  ShownEntries shown_;
  bool verbose_;
  bool quiet_;
  std::vector<std::string> emptyFolders_;
  const WriteSeams& seams_;
  ProgressLine progress_;
  bool stopped_ = false;
  CauseTally refusals_;
  uint64_t untold_ = 0;  // refusals not shown one by one
};

// A path of the tree ("/" between levels) as messages show it.
std::string ShownPath(const std::string& path);

}  // namespace btdx::cli
