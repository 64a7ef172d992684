#include "cli/extract_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <thread>

#include "cli/exit_code.h"
#include "cli/extract_report.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "cli/workers_option.h"
#include "extract/plan.h"
#include "extract/extractor.h"
#include "extract/system_output_tree.h"
#include "extract/system_path_rules.h"
#include "format/archive_names.h"
#include "platform/text/code_page_encoder.h"
#include "platform/process/interrupt_watch.h"
#include "platform/process/program_arguments.h"

namespace btdx::cli {
namespace {

// What an extraction came to, short of its exit code.
struct Extraction {
  bool someNotWritten = false;  // an entry refused, or a pattern that matched nothing
};

// The one place where extract turns what happened into an exit code: a
// run stopped by a signal is 128 plus its number; one that could not start
// (the archive, the names, the folder) is 2, whatever the kind of its
// error; an entry not written is 1, for an entry refused is no failed run.
int ExitCodeOf(const Result<Extraction>& run, int signal) {
  if (!run) return run.error().code == ErrorCode::kStopped ? kSignalled + signal : kUsage;
  return run->someNotWritten ? kSomeFailed : kDone;
}

Result<Extraction> Extract(const ExtractOptions& options, Console& console, const ExtractSeams& seams) {
  Messages messages(console);
  const Result<OpenedArchive> opened = OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return opened.error();
  const format::NameDecoder& decoder = opened->names;
  if (options.encoding.empty() && !options.quiet) {
    const std::optional<std::string> notice =
        Utf8NamesNotice(opened->archive, platform::CodePageEncoder::System().codePage());
    if (notice) messages.Problem(options.archive, *notice);
  }
  const format::ArchiveNames names(
      opened->archive, decoder.decodes() ? format::ArchiveNames::Decode([&](std::string_view stored) {
        return decoder.Decode(stored);
      })
                                         : format::ArchiveNames::Decode());
  const format::PathRules rules = extract::SystemPathRules(decoder.form());
  const std::vector<format::NamePattern> patterns(options.patterns.begin(), options.patterns.end());
  extract::Plan plan = extract::PlanExtraction(names, patterns, rules, options.stripLevels);
  // The workers need fates, folders and files only.
  plan.paths.ReleaseLookups();
  for (const std::string& pattern : plan.unmatchedPatterns) {
    messages.Problem(options.archive, "no entry matches " + pattern);
  }

  Result<std::unique_ptr<extract::OutputDir>> top =
      extract::OpenSystemTree(platform::PathOfArgument(options.folder), decoder.form());
  if (!top) {
    messages.Problem(options.folder, top.error().message);
    return top.error();
  }
  extract::Options engine;
  engine.keep = options.keep;
  engine.workers = WorkerCount(options.jobs);
  const ExtractReport::Settings settings{options.verbose, options.quiet, options.archive};
  ExtractReport report(console, decoder, settings, seams.clock,
                       [&seams] { return seams.interruption() != 0; });
  const extract::Summary summary =
      extract::Extract(opened->archive, plan, std::move(top).value(), engine, report);
  report.Finish(summary);
  console.out.flush();
  if (summary.stopped) {
    messages.Say("interrupted");
    return Error::Stopped("interrupted");
  }
  return Extraction{summary.refused > 0 || !plan.unmatchedPatterns.empty()};
}

}  // namespace

int RunExtract(const ExtractOptions& options, Console& console) {
  const platform::InterruptWatch signals;
  const SteadyClock clock;
  return RunExtract(options, console, {clock, [&signals] { return signals.signal(); }});
}

int RunExtract(const ExtractOptions& options, Console& console, const ExtractSeams& seams) {
  const Result<Extraction> run = Extract(options, console, seams);
  return ExitCodeOf(run, seams.interruption());
}

void AddExtractCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract", "Write the archive's files, or those that PATTERNs pick, below a folder");
  command->add_option("-C,--directory", options->folder,
                      "Folder to write into, made when missing (default: the current one)")
      ->type_name("DIR");
  command->add_flag("-k,--keep-old-files", options->keep,
                    "Keep files that exist already and pass over their entries");
  command->add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
  command->add_flag("-v,--verbose", options->verbose, "Print each written path (and each kept one, with -k)");
  command
      ->add_option("--strip-components", options->stripLevels,
                   "Drop N leading levels of each name; entries of no more levels are passed over")
      ->type_name("N");
  AddWorkersOption(*command, options->jobs);
  AddNamesOption(*command, options->encoding);
  command->add_option("ARCHIVE", options->archive, "The archive")->required();
  command->add_option("PATTERN", options->patterns,
                      "Shell wildcards (* ? [...]) matched against whole stored names, "
                      "ignoring ASCII case, / and \\ alike");
  command->callback([options, &console, &exitCode] { exitCode = RunExtract(*options, console); });
}

}  // namespace btdx::cli
