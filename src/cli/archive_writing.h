// What create, update and delete share: the archive found behind its links
// and held for the whole rewrite; the engine of src/create run into a
// temporary beside it, which takes its name only when complete, with its
// permissions; its news shown on the console; the exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cause_tally.h"
#include "cli/clock.h"
#include "cli/console.h"
#include "cli/workers_option.h"
#include "format/name_decoder.h"
#include "cli/progress_line.h"
#include "create/engine.h"
#include "create/plan.h"
#include "platform/held_file.h"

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

// The file that ARCHIVE names and that the new archive takes the place of.
struct ArchiveTarget {
  std::string argument;        // as the user gave it, for messages
  std::filesystem::path path;  // of the file itself, behind any symbolic links
  platform::HeldFile held;     // what stands there, if anything
};

// Finds the file that `archive` names behind its links and holds it,
// waiting (with a message unless `quiet`) while another run of btdx
// rewrites it. Refuses a link that leads nowhere and a file of several
// names (hard links), which a new file in its place would part. The exit
// code, after a message, when it cannot.
std::variant<ArchiveTarget, int> HoldArchive(const std::string& archive, bool quiet, Console& console,
                                             const WriteSeams& seams);

// The archive that the target holds, read for a rewrite; nothing after a
// message when it cannot be.
std::optional<format::Archive> OpenOldArchive(const ArchiveTarget& target, Console& console);

// Writes the archive that `plan` describes in place of the target (`old`
// is the archive it replaces, closed before the new one takes its place),
// reporting on the console. The exit code.
int WriteArchiveFile(const create::Plan& plan, const create::InputTree& tree,
                     std::optional<format::Archive>& old, const create::Settings& settings,
                     ArchiveTarget& target, ShownEntries shown, bool quiet,
                     const format::NameDecoder& names, Console& console, const WriteSeams& seams);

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
