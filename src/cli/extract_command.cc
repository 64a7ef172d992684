#include "cli/extract_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <thread>

#include "cli/exit_code.h"
#include "cli/extract_plan.h"
#include "cli/name_pattern.h"
#include "format/archive.h"
#include "platform/file.h"
#include "platform/interrupt_watch.h"

namespace btdx::cli {
namespace {

std::string Shown(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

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
  const std::string archiveShown = Shown(options.archive);
  format::Result<format::Archive> opened = format::Archive::Open(options.archive);
  if (!opened) {
    console.err << "btdx: " << archiveShown << ": " << opened.error().message << '\n';
    return kUsage;
  }
  const format::Archive& archive = opened.value();

  std::vector<NamedEntry> named(archive.entryCount());
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    const std::string_view stored = archive.entry(i + 1).name;
    named[i] = {stored, stored};
  }
  std::vector<NamePattern> patterns(options.patterns.begin(), options.patterns.end());
  const ExtractPlan plan = PlanExtraction(
      named, patterns, {&platform::OutputFolder::SameNameKey, platform::PathSeparator()});
  for (const std::string& pattern : plan.unmatchedPatterns) {
    console.err << "btdx: " << archiveShown << ": no entry matches " << pattern << '\n';
  }

  platform::OutputStatus status;
  platform::OutputFolder top =
      platform::OutputFolder::OpenTop(options.folder, platform::NameForm::kStoredBytes, status);
  if (!top.isOpen()) {
    console.err << "btdx: " << Shown(options.folder) << ": " << status.reason << '\n';
    return kUsage;
  }
  const ExtractSettings settings{options.keep, options.verbose, options.quiet,
                                 WorkerCount(options.jobs), platform::PathSeparator(),
                                 archiveShown};
  Extraction extraction(archive, plan, named, std::move(top), settings, console, seams);
  const int code = extraction.Run();
  if (code == kDone && !plan.unmatchedPatterns.empty()) return kSomeFailed;
  return code;
}

void AddExtractCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract", "Writes the archive's files (or those that PATTERNs pick) below a folder.");
  command->add_option("-C,--directory", options->folder,
                      "Folder to write into, made when missing (default: the current one)");
  command->add_flag("-k,--keep-old-files", options->keep,
                    "Keep files that exist already and pass over their entries");
  command->add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
  command->add_flag("-v,--verbose", options->verbose, "Print each written path");
  command->add_option("-j,--jobs", options->jobs, "Workers at once (default: one per processor)")
      ->check(CLI::PositiveNumber);
  command->add_option("--names", options->names,
                      "Code page of the stored names (gbk, cp1252, ...); default: their bytes");
  command->add_option("ARCHIVE", options->archive, "The archive")->required();
  command->add_option("PATTERN", options->patterns,
                      "Shell wildcards (* ? [...]) for whole stored names, ignoring ASCII case");
  command->callback([options, &console, &exitCode] { exitCode = RunExtract(*options, console); });
}

}  // namespace btdx::cli
