#include "cli/archive_writing.h"

#include "cli/messages.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

#include "cli/exit_code.h"
#include "platform/file.h"
#include "platform/output_folder.h"
#include "platform/program_arguments.h"

namespace btdx::cli {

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

ConsoleObserver::ConsoleObserver(Console& console, const format::NameDecoder& names, ShownEntries shown,
                                 bool verbose, bool quiet, const WriteSeams& seams)
    : console_(console), names_(names), shown_(shown), verbose_(verbose), quiet_(quiet), seams_(seams),
      progress_(console.err, seams.clock, console.errorIsTerminal && !quiet) {}

void ConsoleObserver::EntryStored(const create::PlanEntry& entry, uint32_t /*position*/) {
  if (shown_ == ShownEntries::kNone || quiet_) return;
  const char* mark = "";
  if (shown_ == ShownEntries::kChanges) {
    if (entry.carried) return;
    mark = entry.oldRecord ? "replaced: " : "added: ";
  }
  progress_.Clear();
  console_.out << mark << ShownName(console_, names_.Display(entry.storedName)) << '\n';
  if (console_.errorIsTerminal) console_.out.flush();
}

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
  if (summary.bytesIn > 0) {
    const uint64_t share = (summary.archiveSize * 100 + summary.bytesIn / 2) / summary.bytesIn;
    archive += " (" + std::to_string(share) + "%)";
  }
  progress_.Close(summary.entries, summary.bytesIn, archive);
}

void ConsoleObserver::Conclude(std::string_view archive, std::string_view outcome) {
  if (refusals_.empty()) return;
  Messages(console_).Problem(archive, std::string(outcome) + ": " +
                                          refusals_.Summary("file", "files", "refused") +
                                          (untold_ > 0 ? "; -v names each" : ""));
}

void ConsoleObserver::PassedOver(const std::string& path, const std::string& why) {
  if (quiet_) return;
  progress_.Clear();
  Messages(console_).Problem(ShownPath(path), why);
}

void ConsoleObserver::EmptyFolder(const std::string& path) { emptyFolders_.push_back(path); }

void ConsoleObserver::SayEmptyFolders(bool verbose) {
  if (quiet_ || emptyFolders_.empty()) return;
  progress_.Clear();
  // A folder under two of the paths given is met twice.
  std::sort(emptyFolders_.begin(), emptyFolders_.end());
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
  if (!stopped_ && seams_.interrupted && seams_.interrupted()) stopped_ = true;
  return stopped_;
}

namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::variant<ArchiveTarget, int> HoldArchive(const std::string& archive, bool quiet, Console& console,
                                             const WriteSeams& seams) {
  const std::filesystem::path given = platform::PathOfArgument(archive);
  if (!given.has_filename()) {
    Messages(console).Problem(archive, "names a folder, not an archive");
    return kUsage;
  }
  Result<std::filesystem::path> behind = platform::FileBehindLinks(given);
  if (!behind) {
    Messages(console).Problem(archive, behind.error().message);
    return kSomeFailed;
  }
  ArchiveTarget target{archive, std::move(behind).value(), {}};
  bool told = false;
  Result<platform::HeldFile> held = platform::HeldFile::Hold(target.path, [&] {
    if (!told && !quiet) Messages(console).Problem(archive, "another run of btdx is rewriting it: waiting");
    told = true;
    return !(seams.interrupted && seams.interrupted());
  });
  if (!held && held.error().code == ErrorCode::kStopped) {
    Messages(console).Say("interrupted");
    return kSignalled + 2;
  }
  if (!held) {
    Messages(console).Problem(archive, "cannot hold it for the rewrite: " + held.error().message);
    return kSomeFailed;
  }
  target.held = std::move(held).value();
  if (target.held.names() > 1) {
    Messages(console).Problem(archive, "is one file under " + std::to_string(target.held.names()) +
                                           " names (hard links): a new archive would take the "
                                           "place of this name alone, the others keeping the old one");
    return kSomeFailed;
  }
  return target;
}

std::optional<format::Archive> OpenOldArchive(const ArchiveTarget& target, Console& console) {
  Result<format::Archive> archive = format::Archive::Open(target.path);
  if (!archive) {
    Messages(console).Problem(target.argument, archive.error().message);
    return std::nullopt;
  }
  return std::move(archive).value();
}

int WriteArchiveFile(const create::Plan& plan, const create::InputTree& tree,
                     std::optional<format::Archive>& old, const create::Settings& settings,
                     ArchiveTarget& target, ShownEntries shown, bool quiet,
                     const format::NameDecoder& names, Console& console, const WriteSeams& seams) {
  const std::string& archive = target.argument;
  const std::filesystem::path& path = target.path;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  Result<platform::OutputFolder> top = platform::OutputFolder::OpenTop(folder, platform::NameForm::kUtf8);
  if (!top) {
    Messages(console).Problem(archive, "cannot write in its folder: " + top.error().message);
    return kUsage;
  }
  Result<platform::PendingFile> created = top->CreatePending();
  if (!created) {
    Messages(console).Problem(archive, "cannot write in its folder: " + created.error().message);
    return kUsage;
  }
  platform::PendingFile& pending = created.value();
  ConsoleObserver observer(console, names, shown, shown != ShownEntries::kNone, quiet, seams);
  const create::Summary summary = create::WriteArchive(plan, tree, old ? &*old : nullptr,
                                                       settings, pending, observer);
  observer.Clear();
  console.out.flush();
  switch (summary.outcome) {
    case create::Summary::Outcome::kWritten: break;
    case create::Summary::Outcome::kRefused:
      observer.Conclude(archive, old ? "left as it was" : "no archive written");
      return kSomeFailed;
    case create::Summary::Outcome::kStopped:
      Messages(console).Say("interrupted");
      return kSignalled + 2;
    case create::Summary::Outcome::kFailed:
      Messages(console).Problem(archive, summary.reason);
      return kSomeFailed;
  }
  if (const Status passed = target.held.PassAccessTo(pending); !passed) {
    Messages(console).Problem(archive, passed.error().message);
    return kSomeFailed;
  }
  // Another run of btdx waits for the hold; anything else that changed the
  // file meanwhile would lose its change to the new archive.
  if (target.held.holds() && !target.held.StillAt(path)) {
    Messages(console).Problem(archive, "changed while it was being rewritten: left as it is");
    return kSomeFailed;
  }
  old.reset();  // closed before its name is taken
  const Status named = pending.Commit(Utf8Of(path.filename()), true);
  if (!named) {
    Messages(console).Problem(archive, "cannot write: " + named.error().message);
    return kSomeFailed;
  }
  observer.Close(summary);
  return kDone;
}

}  // namespace btdx::cli
