#include "cli/archive_writing.h"

#include "cli/messages.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

#include "cli/exit_code.h"
#include "platform/file.h"
#include "platform/program_arguments.h"

namespace btdx::cli {

// Where the separator is a backslash, "a/b" is shown as "a\b"; where it is "/", the text stays the
// same.
std::string ShownPath(const std::string& path) {
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '/', platform::PathSeparator());
  return shown;
}

void AddCreateOptions(CLI::App& command, CreateOptions& options) {
  command.add_option("-C,--directory", options.folder,
                     "Folder that the PATHs are relative to (default: the current one)")
      ->type_name("DIR");
  AddWorkersOption(command, options.jobs);
  CLI::Option* level = command.add_option("--level", options.level,
                                          "Deflate level, 0-9 (default: 6)")
                           ->type_name("N")
                           ->check(CLI::Validator(
                               [](const std::string& value) -> std::string {
                                 if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') return {};
                                 return "not a whole number from 0 to 9: '" + value + "'";
                               },
                               ""));
  command.add_flag("--store", options.store, "Store every file as it is, unpacked")
      ->excludes(level);
  command
      .add_option("--names", options.encoding,
                  "Write stored names in this code page (gbk, cp1252, ... as for extract); "
                  "default: the system's")
      ->type_name("ENCODING")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            const Result<uint32_t> codePage = format::NameDecoder::CodePageOf(value);
            return codePage ? std::string() : codePage.error().message;
          },
          ""));
  command.add_option("--exclude", options.exclude,
                     "Leave out files and folders whose paths (relative to DIR) PATTERN matches, "
                     "as extract matches; repeatable")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  command.add_option("--store-matching", options.storeMatching,
                     "Store files whose paths PATTERN matches as they are, unpacked; repeatable")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  command.add_option("-T,--files-from", options.listFile,
                     "Read more paths from FILE, one a line ('-': standard input)")
      ->type_name("FILE");
  command.add_flag("-v,--verbose", options.verbose, "Print each stored name, and each empty folder left out");
  command.add_flag("-q,--quiet", options.quiet, "Print nothing but errors");
}

// The progress line is enabled only when standard error is a terminal and quiet is off, which
// keeps its redrawing out of redirected output.
ConsoleObserver::ConsoleObserver(Console& console, const format::NameDecoder& names, ShownEntries shown,
                                 bool verbose, bool quiet, const WriteSeams& seams)
    : console_(console), names_(names), shown_(shown), verbose_(verbose), quiet_(quiet), seams_(seams),
      progress_(console.err, seams.clock, console.errorIsTerminal && !quiet) {}

// With kChanges, entries carried over from the old archive are passed over, and an oldRecord tells
// a replaced entry from an added one. Other shown kinds print the bare name.
void ConsoleObserver::EntryStored(const create::PlanEntry& entry, uint32_t /*position*/) {
  if (shown_ == ShownEntries::kNone || quiet_) return;
  const char* mark = "";
  if (shown_ == ShownEntries::kChanges) {
    if (entry.carried) return;
    mark = entry.oldRecord ? "replaced: " : "added: ";
  }
  progress_.Clear();
  console_.out << mark << ShownName(console_, names_.Display(entry.storedName)) << '\n';
  // Names go to standard output and progress to standard error, so the name is flushed before the
  // progress line is drawn again.
  if (console_.errorIsTerminal) console_.out.flush();
}

// A refusal is printed even when quiet. If Add returns false and verbose is off, the file is just
// counted in untold_, which makes Conclude end with the hint about -v.
void ConsoleObserver::FileRefused(const std::string& path, const std::string& reason) {
  if (!refusals_.Add(reason) && !verbose_) {
    ++untold_;
    return;
  }
  progress_.Clear();
  Messages(console_).Problem(ShownPath(path), reason);
}

void ConsoleObserver::Close(const create::Summary& summary) {
  std::string archive = ", archive " + ProgressLine::Bytes(summary.archiveSize);
  // Adding half the divisor rounds the percentage to the nearest whole: 335 bytes from 1000 give
  // (33500 + 500) / 1000 = 34. With no input bytes the share is left out, as it would divide by
  // zero.
  if (summary.bytesIn > 0) {
    const uint64_t share = (summary.archiveSize * 100 + summary.bytesIn / 2) / summary.bytesIn;
    archive += " (" + std::to_string(share) + "%)";
  }
  progress_.Close(summary.entries, summary.bytesIn, archive);
}

// Sums up the refusals after the outcome, and says nothing when there were none.
void ConsoleObserver::Conclude(std::string_view archive, std::string_view outcome) {
  if (refusals_.empty()) return;
  Messages(console_).Problem(archive, std::string(outcome) + ": " +
                                          refusals_.Summary("file", "files", "refused") +
                                          (untold_ > 0 ? "; -v names each" : ""));
}

// Unlike a refusal, this is silenced by quiet and is not added to refusals_, so it has no part in
// what Conclude says.
void ConsoleObserver::PassedOver(const std::string& path, const std::string& why) {
  if (quiet_) return;
  progress_.Clear();
  Messages(console_).Problem(ShownPath(path), why);
}

// Folders are gathered here and not printed, since SayEmptyFolders must sort them and drop repeats
// before it can give a count.
void ConsoleObserver::EmptyFolder(const std::string& path) { emptyFolders_.push_back(path); }

void ConsoleObserver::SayEmptyFolders(bool verbose) {
  if (quiet_ || emptyFolders_.empty()) return;
  progress_.Clear();
  // A folder under two of the paths given is met twice.
  std::sort(emptyFolders_.begin(), emptyFolders_.end());
  // unique drops equal neighbours only, so the sort has to come first; the count is taken after
  // it, and "a", "b", "a" counts as 2.
  emptyFolders_.erase(std::unique(emptyFolders_.begin(), emptyFolders_.end()), emptyFolders_.end());
  const size_t count = emptyFolders_.size();
  Messages(console_).Say((count == 1 ? std::string("1 empty folder") : std::to_string(count) + " empty folders") +
                         " not stored: an archive holds files only" + (verbose ? "" : " (-v names them)"));
  if (!verbose) return;
  for (const std::string& folder : emptyFolders_) Messages(console_).Problem(ShownPath(folder), "empty folder, not stored");
}

void ConsoleObserver::Progress(const create::ProgressCounts& counts) {
  progress_.Update({counts.entriesDone, counts.entriesTotal, counts.bytesDone, counts.bytesTotal});
}

bool ConsoleObserver::ShouldStop() {
  if (!stopped_ && seams_.interruption && seams_.interruption() != 0) stopped_ = true;
  return stopped_;
}

Result<create::ArchiveFile> HoldArchive(const std::string& archive, bool quiet, Console& console,
                                        const WriteSeams& seams) {
  bool told = false;
  return create::ArchiveFile::Hold(platform::PathOfArgument(archive), [&] {
    if (!told && !quiet) Messages(console).Problem(archive, "another run of btdx is rewriting it: waiting");
    told = true;
    return !(seams.interruption && seams.interruption() != 0);
  });
}

int HoldForRewrite(const std::string& archive, bool quiet, Console& console, const WriteSeams& seams,
                   std::optional<create::ArchiveFile>& held) {
  // Held before it is read: a run that rewrites it meanwhile is waited for.
  Result<create::ArchiveFile> hold = HoldArchive(archive, quiet, console, seams);
  if (!hold) return Refuse(archive, hold.error(), console, seams);
  held.emplace(std::move(hold).value());
  if (Result<const format::Archive*> old = held->OpenOld(); !old) {
    // As for every command that reads an archive.
    Messages(console).Problem(archive, old.error().message);
    return kUsage;
  }
  return kDone;
}

int Refuse(const std::string& archive, const Error& error, Console& console, const WriteSeams& seams) {
  switch (error.code) {
    case ErrorCode::kStopped:
      Messages(console).Say("interrupted");
      return kSignalled + (seams.interruption ? seams.interruption() : 0);
    case ErrorCode::kInvalidArgument:
      Messages(console).Problem(archive, error.message);
      return kUsage;
    default:
      Messages(console).Problem(archive, error.message);
      return kSomeFailed;
  }
}

int ConsoleObserver::Finish(const create::Summary& summary, const std::string& archive, bool rewriting) {
  progress_.Clear();
  console_.out.flush();
  switch (summary.outcome) {
    case create::Summary::Outcome::kWritten:
      Close(summary);
      return kDone;
    case create::Summary::Outcome::kRefused:
      Conclude(archive, rewriting ? "left as it was" : "no archive written");
      return kSomeFailed;
    case create::Summary::Outcome::kStopped:
      return Refuse(archive, Error::Stopped("interrupted"), console_, seams_);
    case create::Summary::Outcome::kFolderRefused:
      Messages(console_).Problem(archive, summary.error.message);
      return kUsage;
    case create::Summary::Outcome::kFailed: break;
  }
  Messages(console_).Problem(archive, summary.error.message);
  return kSomeFailed;
}

}  // namespace btdx::cli
