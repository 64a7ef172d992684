#include "cli/extract_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "btdx/btdx.hpp"
#include "cli/exit_code.h"
#include "cli/extract_report.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/shown_archive.h"
#include "cli/workers_option.h"
#include "format/utf8.h"
#include "platform/process/interrupt_watch.h"
#include "platform/text/code_page_encoder.h"

namespace btdx::cli {
namespace {

// What an extraction came to, short of its exit code.
struct Run {
  bool couldNotStart = false;   // the archive, the names, the folder
  bool stopped = false;         // by a signal
  bool someNotWritten = false;  // an entry refused, or a pattern that matched nothing
};

// The one place where extract turns what happened into an exit code: a
// run stopped by a signal is 128 plus its number; one that could not start
// is 2, whatever the kind of its error; an entry not written is 1, for an
// entry refused is no failed run.
int ExitCodeOf(const Run& run, int signal) {
  if (run.stopped) return kSignalled + signal;
  if (run.couldNotStart) return kUsage;
  return run.someNotWritten ? kSomeFailed : kDone;
}

// The stored names that are UTF-8 beyond ASCII, which a code page other
// than UTF-8 reads otherwise.
uint64_t Utf8Names(const btdx::Archive& archive) {
  uint64_t utf8 = 0;
  btdx::Walk(archive, [&](const btdx::Entry& entry) {
    if (format::IsUtf8BeyondAscii(entry.name)) ++utf8;
    return true;
  });
  return utf8;
}

Run Extract(const ExtractOptions& options, Console& console, const ExtractSeams& seams) {
  Messages messages(console);
  const std::optional<btdx::Archive> opened = OpenShownArchive(options.archive, options.encoding, messages);
  if (!opened) return {.couldNotStart = true};
  const btdx::Archive& archive = *opened;
  // The library takes no folder for the current one; a user who typed -C
  // meant some folder.
  if (options.folder.empty()) {
    messages.Say("-C names no folder");
    return {.couldNotStart = true};
  }
  try {
    if (options.encoding.empty() && !options.quiet) {
      const std::optional<std::string> notice =
          Utf8NamesNotice(Utf8Names(archive), platform::CodePageEncoder::System().codePage());
      if (notice) messages.Problem(options.archive, *notice);
    }
    btdx::Options settings;
    settings.keep(options.keep).workers(WorkerCount(options.jobs)).stripLevels(options.stripLevels);
    const ExtractReport::Settings shown{options.verbose, options.quiet, options.archive};
    ExtractReport report(console, archive, shown, seams.clock, [&seams] { return seams.interruption() != 0; });
    btdx::ExtractEvents events = report.Events();
    bool someUnmatched = false;
    events.unmatched = [&](std::string_view pattern) {
      messages.Problem(options.archive, "no entry matches " + std::string(pattern));
      someUnmatched = true;
      return true;
    };
    const std::vector<std::string_view> patterns(options.patterns.begin(), options.patterns.end());
    // The folder as the user gave it, which the library names when it
    // cannot be opened.
    const std::filesystem::path folder(std::u8string(options.folder.begin(), options.folder.end()));
    const btdx::Extraction done = btdx::ExtractObserved(archive, folder, patterns, &settings, events);
    const bool stopped = done.status == BTDX_ERR_STOPPED;
    report.Finish(done.summary, stopped);
    console.out.flush();
    if (stopped) {
      messages.Say("interrupted");
      return {.stopped = true};
    }
    return {.someNotWritten = done.summary.refused > 0 || someUnmatched};
  } catch (const btdx::Error& failed) {
    console.out.flush();
    messages.Say(failed.what());
    return {.couldNotStart = true};
  }
}

}  // namespace

// The seams refer to `signals` and `clock`, which live here until the inner call returns. The
// watch is made first, so it already stands while the archive is opened and planned.
int RunExtract(const ExtractOptions& options, Console& console) {
  const platform::InterruptWatch signals;
  const SteadyClock clock;
  return RunExtract(options, console, {clock, [&signals] { return signals.signal(); }});
}

int RunExtract(const ExtractOptions& options, Console& console, const ExtractSeams& seams) {
  const Run run = Extract(options, console, seams);
  return ExitCodeOf(run, seams.interruption());
}

// The options are shared with the callback, since parsing fills them after this function ends.
// Options the user leaves out keep the defaults of ExtractOptions.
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
