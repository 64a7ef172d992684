#include "cli/extract_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <thread>

#include "cli/archive_argument.h"
#include "cli/exit_code.h"
#include "cli/extract_plan.h"
#include "cli/name_pattern.h"
#include "cli/names_option.h"
#include "format/archive.h"
#include "platform/file.h"
#include "platform/interrupt_watch.h"
#include "platform/program_arguments.h"

namespace btdx::cli {
namespace {

unsigned WorkerCount(unsigned asked) {
  if (asked > 0) return asked;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int RunExtract(const ExtractOptions& options, Console& console) {
  const platform::InterruptWatch ctrlC;
  const SteadyClock clock;
  return RunExtract(options, console, {clock, [&ctrlC] { return ctrlC.requested(); }});
}

int RunExtract(const ExtractOptions& options, Console& console, const ExtractSeams& seams) {
  const std::optional<NameDecoder> decoder = DecoderFor(options.encoding, console);
  if (!decoder) return kUsage;
  const std::optional<format::Archive> archive = OpenArchiveArgument(options.archive, console);
  if (!archive) return kUsage;

  // The names as they go to disk: decoded when asked, the stored bytes else.
  std::vector<std::string> decoded;
  if (decoder->decodes()) decoded.reserve(archive->entryCount());
  std::vector<NamedEntry> named(archive->entryCount());
  for (uint32_t i = 0; i < archive->entryCount(); ++i) {
    const std::string_view stored = archive->entry(i).name;
    if (decoder->decodes()) decoded.push_back(decoder->Decode(stored));
    named[i] = {stored, decoder->decodes() ? std::string_view(decoded.back()) : stored};
  }
  const std::vector<NamePattern> patterns(options.patterns.begin(), options.patterns.end());
  const ExtractPlan plan = PlanExtraction(
      named, patterns, {&platform::OutputFolder::AppendSameNameKey, platform::PathSeparator()});
  for (const std::string& pattern : plan.unmatchedPatterns) {
    console.err << "btdx: " << options.archive << ": no entry matches " << pattern << '\n';
  }

  platform::OutputStatus status;
  platform::OutputFolder top = platform::OutputFolder::OpenTop(
      platform::PathOfArgument(options.folder),
      decoder->decodes() ? platform::NameForm::kUtf8 : platform::NameForm::kStoredBytes, status);
  if (!top.isOpen()) {
    console.err << "btdx: " << options.folder << ": " << status.reason << '\n';
    return kUsage;
  }
  const ExtractSettings settings{options.keep, options.verbose, options.quiet,
                                 WorkerCount(options.jobs), platform::PathSeparator(),
                                 options.archive};
  Extraction extraction(*archive, plan, *decoder, std::move(top), settings, console, seams);
  const int code = extraction.Run();
  if (code == kDone && !plan.unmatchedPatterns.empty()) return kSomeFailed;
  return code;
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
  command->add_flag("-v,--verbose", options->verbose, "Print each written path");
  command->add_option("-j,--jobs", options->jobs, "Workers at once (default: one per processor)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  AddNamesOption(*command, options->encoding);
  command->add_option("ARCHIVE", options->archive, "The archive")->required();
  command->add_option("PATTERN", options->patterns,
                      "Shell wildcards (* ? [...]) matched against whole stored names, "
                      "ignoring ASCII case, / and \\ alike");
  command->callback([options, &console, &exitCode] { exitCode = RunExtract(*options, console); });
}

}  // namespace btdx::cli
