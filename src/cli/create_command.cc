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
#include "create/system_input_tree.h"
#include "create/unchanged_files.h"
#include "extract/system_path_rules.h"
#include "platform/code_page_encoder.h"
#include "platform/file.h"
#include "platform/interrupt_watch.h"
#include "platform/program_arguments.h"

namespace btdx::cli {
namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The paths to store: those given, then those of -T's file.
std::optional<std::vector<std::string>> PathsOf(const CreateOptions& options, Console& console) {
  std::vector<std::string> paths = options.paths;
  if (options.listFile.empty()) return paths;
  std::ifstream file;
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

// A path given in full that lies below DIR, made relative to it; any other
// path as it was given (the plan refuses a full path outside DIR).
std::string BelowTop(const std::string& given, const std::filesystem::path& top) {
  const std::filesystem::path path = platform::PathOfArgument(given);
  if (!path.is_absolute()) return given;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::absolute(top, error).lexically_normal();
  if (error) return given;
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return given;
  return Utf8Of(relative);
}

constexpr uint32_t kUtf8CodePage = 65001;

struct Prepared {
  std::unique_ptr<create::SystemInputTree> tree;
  create::FileList files;
  format::NameDecoder names;
  create::Settings settings;
};

// The files to store, or the exit code after the messages.
std::variant<Prepared, int> Prepare(const CreateOptions& options, Console& console,
                                    const WriteSeams& seams, bool updating) {
  Prepared prepared;
  std::optional<platform::CodePageEncoder> encoder;
  if (options.encoding.empty()) {
    encoder = platform::CodePageEncoder::System();
  } else {
    const Result<uint32_t> codePage = format::NameDecoder::CodePageOf(options.encoding);
    if (codePage) encoder = platform::CodePageEncoder::Open(codePage.value());
    Result<format::NameDecoder> names = format::NameDecoder::ForEncoding(options.encoding);
    if (!encoder || !names) {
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
  std::vector<std::string> paths;
  for (const std::string& path : *given) paths.push_back(BelowTop(path, top));

  create::CollectOptions collect;
  collect.encode = [&encoder](std::string_view level) { return encoder->Encode(level); };
  collect.backslashSeparates = platform::PathSeparator() == '\\';
  // Names that extract would refuse on this system are refused here.
  collect.pathRules = extract::SystemPathRules(format::NameForm::kStoredBytes);
  collect.archive = create::IdentifyFile(platform::PathOfArgument(options.archive));
  // With one worker nothing runs beside the walk; listing gains little past a few threads.
  collect.listingHelpers = std::min(WorkerCount(options.jobs), 4u) - 1;
  for (const std::string& pattern : options.exclude) collect.exclude.emplace_back(pattern);
  for (const std::string& pattern : options.storeMatching) collect.store.emplace_back(pattern);
  if (encoder->codePage() != 0) collect.codePageShown = CodePageShown(encoder->codePage());
  ConsoleObserver observer(console, prepared.names, ShownEntries::kNone, options.verbose, options.quiet, seams);
  prepared.files = create::CollectFiles(paths, *prepared.tree, collect, observer);
  observer.SayEmptyFolders(options.verbose);
  if (prepared.files.refused) {
    observer.Conclude(options.archive, updating ? "left as it was" : "no archive written");
    if (prepared.files.outsideCodePage > 0 && encoder->codePage() != kUtf8CodePage) {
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
  prepared.settings = {options.level, options.store, WorkerCount(options.jobs)};
  return prepared;
}

template <typename Run>
int WithSystemSeams(const CreateOptions& options, Console& console, Run run) {
  const platform::InterruptWatch ctrlC;
  const SteadyClock clock;
  return run(options, console, WriteSeams{clock, [&ctrlC] { return ctrlC.requested(); }});
}

}  // namespace

int RunCreate(const CreateOptions& options, Console& console) {
  return WithSystemSeams(options, console,
                         [](const auto& o, Console& c, const WriteSeams& s) { return RunCreate(o, c, s); });
}

int RunCreate(const CreateOptions& options, Console& console, const WriteSeams& seams) {
  std::variant<Prepared, int> prepared = Prepare(options, console, seams, false);
  if (const int* code = std::get_if<int>(&prepared)) return *code;
  Prepared& ready = std::get<Prepared>(prepared);
  const create::Plan plan = create::PlanCreate(std::move(ready.files));
  std::variant<ArchiveTarget, int> target = HoldArchive(options.archive, options.quiet, console, seams);
  if (const int* code = std::get_if<int>(&target)) return *code;
  std::optional<format::Archive> none;
  return WriteArchiveFile(plan, *ready.tree, none, ready.settings, std::get<ArchiveTarget>(target),
                          options.verbose ? ShownEntries::kEach : ShownEntries::kNone, options.quiet,
                          ready.names, console, seams);
}

int RunUpdate(const CreateOptions& options, Console& console) {
  return WithSystemSeams(options, console,
                         [](const auto& o, Console& c, const WriteSeams& s) { return RunUpdate(o, c, s); });
}

int RunUpdate(const CreateOptions& options, Console& console, const WriteSeams& seams) {
  // Held before it is read: a run that rewrites it meanwhile is waited for.
  std::variant<ArchiveTarget, int> target = HoldArchive(options.archive, options.quiet, console, seams);
  if (const int* code = std::get_if<int>(&target)) return *code;
  std::optional<format::Archive> old = OpenOldArchive(std::get<ArchiveTarget>(target), console);
  // As for every command that reads an archive.
  if (!old) return kUsage;
  std::variant<Prepared, int> prepared = Prepare(options, console, seams, true);
  if (const int* code = std::get_if<int>(&prepared)) return *code;
  Prepared& ready = std::get<Prepared>(prepared);
  Result<create::Plan> plan = create::PlanUpdate(*old, std::move(ready.files));
  if (!plan) {
    Messages(console).Problem(options.archive, plan.error().message);
    return kSomeFailed;
  }
  // Files that hold their entries' bytes are not deflated again; when none
  // changed, the archive is left as it is.
  ConsoleObserver observer(console, ready.names, ShownEntries::kNone, options.verbose, options.quiet, seams);
  const create::UnchangedCount unchanged =
      create::CarryUnchanged(plan.value(), *ready.tree, *old, ready.settings.workers, observer);
  observer.Clear();
  if (unchanged.stopped) {
    Messages(console).Say("interrupted");
    return kSignalled + 2;
  }
  if (create::RewritesToSame(plan.value(), *old)) {
    // Nothing added or replaced: the archive stays the file it was, and the
    // closing line says what it holds.
    create::Summary same;
    same.entries = old->entryCount();
    for (uint32_t i = 0; i < old->entryCount(); ++i) same.bytesIn += old->entry(i).size;
    same.archiveSize = old->fileSize();
    observer.Close(same);
    return kDone;
  }
  return WriteArchiveFile(plan.value(), *ready.tree, old, ready.settings, std::get<ArchiveTarget>(target),
                          options.verbose ? ShownEntries::kChanges : ShownEntries::kNone, options.quiet,
                          ready.names, console, seams);
}

void AddCreateCommand(CLI::App& app, Console& console, int& exitCode) {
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
  command->get_option("--verbose")
      ->description("Print each name added or replaced, as \"added: NAME\" or \"replaced: NAME\"");
  command->add_option("ARCHIVE", options->archive, "The archive to rewrite")->required();
  // Needed, but -T's FILE may give the paths instead.
  layout.ShowAsNeeded(
      command->add_option("PATH", options->paths, "Files and folders, relative to DIR (or those of -T)"));
  command->callback([options, &console, &exitCode] {
    if (options->paths.empty() && options->listFile.empty()) throw CLI::RequiredError("PATH");
    exitCode = RunUpdate(*options, console);
  });
}

}  // namespace btdx::cli
