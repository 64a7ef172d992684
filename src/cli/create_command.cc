#include "cli/create_command.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <memory>

#include "cli/messages.h"
#include "cli/exit_code.h"
#include "cli/help_layout.h"
#include "cli/usage_error.h"
#include "cli/names_option.h"
#include "create/system_collect_options.h"
#include "create/system_input_tree.h"
#include "create/unchanged_files.h"
#include "extract/system_path_rules.h"
#include "platform/files/file.h"
#include "platform/process/interrupt_watch.h"
#include "platform/process/program_arguments.h"

namespace btdx::cli {
namespace {

// The paths to store: those given, then those of -T's file.
std::optional<std::vector<std::string>> PathsOf(const CreateOptions& options, Console& console) {
  std::vector<std::string> paths = options.paths;
  if (options.listFile.empty()) return paths;
  std::ifstream file;
  // Standard input unless a file is named. The stream `file` is declared outside the branch
  // because `lines` still points to it in the loop below.
  std::istream* lines = &std::cin;
  if (options.listFile != "-") {
    file.open(platform::PathOfArgument(options.listFile), std::ios::binary);
    if (!file) {
      Messages(console).Problem(options.listFile, "cannot be read");
      return std::nullopt;
    }
    lines = &file;
  }
  for (std::string line; std::getline(*lines, line);) {
    // The file is read in binary, so a line that ends in CR LF keeps its CR, which would otherwise
    // become part of the path. Blank lines are dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

constexpr uint32_t kUtf8CodePage = 65001;

struct Prepared {
  std::unique_ptr<create::SystemInputTree> tree;
  create::FileList files;
  format::NameDecoder names;
  create::Options options;
};

// Collects the files to store into `prepared`: kDone, or the exit code
// after the messages.
int Prepare(const CreateOptions& options, Console& console, const WriteSeams& seams, bool updating,
            Prepared& prepared) {
  // Names are written in the code page that --names gives, and shown from it.
  Result<create::SystemCollectOptions> collecting = create::CollectOptionsForSystem(
      {options.encoding, WorkerCount(options.jobs), options.exclude, options.storeMatching,
       // Names that extract would refuse on this system are refused here.
       extract::SystemPathRules(format::NameForm::kStoredBytes)});
  if (!collecting) {
    Messages(console).Say(collecting.error().message);
    return kUsage;
  }
  if (!options.encoding.empty()) {
    Result<format::NameDecoder> names = format::NameDecoder::ForEncoding(options.encoding);
    if (!names) {
      Messages(console).Say("this system cannot write names in " + options.encoding);
      return kUsage;
    }
    prepared.names = std::move(names).value();
  }
  const std::optional<std::vector<std::string>> given = PathsOf(options, console);
  if (!given) return kUsage;
  const std::filesystem::path top = platform::PathOfArgument(options.folder);
  prepared.tree = std::make_unique<create::SystemInputTree>(top);
  if (Result<create::Node> node = prepared.tree->Stat(""); !node ||
      node->kind != create::NodeKind::kFolder) {
    Messages(console).Problem(options.folder, node ? std::string("not a folder") : node.error().message);
    return kUsage;
  }

  create::CollectOptions collect = std::move(collecting->options);
  const uint32_t codePage = collecting->codePage;
  if (codePage != 0) collect.codePageShown = CodePageShown(codePage);
  ConsoleObserver observer(console, prepared.names, ShownEntries::kNone, options.verbose, options.quiet, seams);
  prepared.files = create::CollectForArchive(*given, *prepared.tree, top,
                                             platform::PathOfArgument(options.archive), std::move(collect),
                                             observer);
  observer.SayEmptyFolders(options.verbose);
  if (prepared.files.refused) {
    observer.Conclude(options.archive, updating ? "left as it was" : "no archive written");
    if (prepared.files.outsideCodePage > 0 && codePage != kUtf8CodePage) {
      Messages(console).Say("--names utf-8 writes every name, in UTF-8 (readers show such names "
                            "with --names utf-8)");
    }
    return kSomeFailed;
  }
  if (prepared.files.files.empty()) {
    if (updating) {
      SayUsageError({"update", "nothing to add: the paths given name no file"}, console);
    } else {
      Messages(console).Say("nothing to store: an archive needs at least one file");
    }
    return kUsage;
  }
  prepared.options.level = options.level;
  prepared.options.store = options.store;
  prepared.options.workers = WorkerCount(options.jobs);
  return kDone;
}

template <typename Run>
int WithSystemSeams(const CreateOptions& options, Console& console, Run run) {
  const platform::InterruptWatch ctrlC;
  const SteadyClock clock;
  return run(options, console, WriteSeams{clock, [&ctrlC] { return ctrlC.signal(); }});
}

}  // namespace

int RunCreate(const CreateOptions& options, Console& console) {
  // A lambda rather than the bare name: RunCreate is overloaded, so the template could not deduce
  // which one is meant. Three arguments select the overload with seams.
  return WithSystemSeams(options, console,
                         [](const auto& o, Console& c, const WriteSeams& s) { return RunCreate(o, c, s); });
}

int RunCreate(const CreateOptions& options, Console& console, const WriteSeams& seams) {
  Prepared ready;
  if (const int code = Prepare(options, console, seams, false, ready); code != kDone) return code;
  const create::Plan plan = create::PlanCreate(std::move(ready.files));
  Result<create::ArchiveFile> archive = HoldArchive(options.archive, options.quiet, console, seams);
  if (!archive) return Refuse(options.archive, archive.error(), console, seams);
  ConsoleObserver observer(console, ready.names, options.verbose ? ShownEntries::kEach : ShownEntries::kNone,
                           options.verbose, options.quiet, seams);
  const create::Summary summary = archive->Write(plan, ready.tree.get(), ready.options, observer);
  return observer.Finish(summary, options.archive, false);
}

int RunUpdate(const CreateOptions& options, Console& console) {
  return WithSystemSeams(options, console,
                         [](const auto& o, Console& c, const WriteSeams& s) { return RunUpdate(o, c, s); });
}

int RunUpdate(const CreateOptions& options, Console& console, const WriteSeams& seams) {
  std::optional<create::ArchiveFile> archive;
  if (const int code = HoldForRewrite(options.archive, options.quiet, console, seams, archive); code != kDone) {
    return code;
  }
  const format::Archive& old = *archive->old();
  Prepared ready;
  if (const int code = Prepare(options, console, seams, true, ready); code != kDone) return code;
  Result<create::Plan> plan = create::PlanUpdate(old, std::move(ready.files));
  if (!plan) {
    Messages(console).Problem(options.archive, plan.error().message);
    return kSomeFailed;
  }
  // Files that hold their entries' bytes are not deflated again; when none
  // changed, the archive is left as it is.
  ConsoleObserver observer(console, ready.names, ShownEntries::kNone, options.verbose, options.quiet, seams);
  const create::UnchangedCount unchanged =
      create::CarryUnchanged(plan.value(), *ready.tree, old, ready.options.workers, observer);
  observer.Clear();
  if (unchanged.stopped) return Refuse(options.archive, Error::Stopped("interrupted"), console, seams);
  if (create::RewritesToSame(plan.value(), old)) {
    // Nothing added or replaced: the archive stays the file it was, and the
    // closing line says what it holds.
    create::Summary same;
    same.entries = old.entryCount();
    for (uint32_t i = 0; i < old.entryCount(); ++i) same.bytesIn += old.entry(i).size;
    same.archiveSize = old.fileSize();
    observer.Close(same);
    return kDone;
  }
  ConsoleObserver writing(console, ready.names, options.verbose ? ShownEntries::kChanges : ShownEntries::kNone,
                          options.verbose, options.quiet, seams);
  const create::Summary summary = archive->Write(plan.value(), ready.tree.get(), ready.options, writing);
  return writing.Finish(summary, options.archive, true);
}

void AddCreateCommand(CLI::App& app, Console& console, int& exitCode) {
  // Shared with the callback, which runs during parsing, after this function has returned; the
  // options registered below write into the same object. The console and exit code are held by
  // reference and must outlive the parse.
  auto options = std::make_shared<CreateOptions>();
  CLI::App* command = app.add_subcommand(
      "create", "Write a new archive of the files that PATHs name (folders with all below them)");
  AddCreateOptions(*command, *options);
  command->add_option("ARCHIVE", options->archive, "The archive to write")->required();
  command->add_option("PATH", options->paths, "Files and folders, relative to DIR");
  command->callback([options, &console, &exitCode] { exitCode = RunCreate(*options, console); });
}

void AddUpdateCommand(CLI::App& app, Console& console, int& exitCode, HelpLayout& layout) {
  auto options = std::make_shared<CreateOptions>();
  CLI::App* command = app.add_subcommand(
      "update", "Add files to an archive, replacing the entries of the same names");
  AddCreateOptions(*command, *options);
  // Must follow AddCreateOptions, which adds the option; get_option throws for one that does not
  // exist. Update prints only changes, so the shared description would not fit.
  command->get_option("--verbose")
      ->description("Print each name added or replaced, as \"added: NAME\" or \"replaced: NAME\"");
  command->add_option("ARCHIVE", options->archive, "The archive to rewrite")->required();
  // Needed, but -T's FILE may give the paths instead.
  layout.ShowAsNeeded(
      command->add_option("PATH", options->paths, "Files and folders, relative to DIR (or those of -T)"));
  command->callback([options, &console, &exitCode] {
    // Checked here because PATH is not marked as required, which would reject a run that gives its
    // paths by -T alone. The exception is the one CLI11 itself throws for a missing option.
    if (options->paths.empty() && options->listFile.empty()) throw CLI::RequiredError("PATH");
    exitCode = RunUpdate(*options, console);
  });
}

}  // namespace btdx::cli
