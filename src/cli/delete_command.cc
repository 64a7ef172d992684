#include "cli/delete_command.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/messages.h"
#include "cli/exit_code.h"
#include "cli/workers_option.h"
#include "format/entry_picker.h"
#include "format/name_decoder.h"
#include "platform/interrupt_watch.h"

namespace btdx::cli {
int RunDelete(const DeleteOptions& options, Console& console) {
  const platform::InterruptWatch ctrlC;
  const SteadyClock clock;
  return RunDelete(options, console, {clock, [&ctrlC] { return ctrlC.signal(); }});
}

int RunDelete(const DeleteOptions& options, Console& console, const WriteSeams& seams) {
  std::optional<create::ArchiveFile> archive;
  if (const int code = HoldForRewrite(options.archive, options.quiet, console, seams, archive); code != kDone) {
    return code;
  }
  const format::Archive& old = *archive->old();
  format::EntryPicker picker(options.patterns);
  std::vector<std::string> removed;
  const format::NameDecoder names;
  Result<create::Plan> plan = create::PlanDelete(old, [&](const format::Entry& entry) {
    const bool remove = picker.Picks(entry.name);
    if (remove) removed.push_back(names.Display(entry.name));
    return remove;
  });
  const std::vector<std::string> unmatched = picker.Unmatched();
  for (const std::string& pattern : unmatched) Messages(console).Problem(options.archive, "no entry matches " + pattern);
  if (!unmatched.empty()) return kSomeFailed;
  if (!plan) {
    Messages(console).Problem(options.archive, plan.error().message);
    return kSomeFailed;
  }
  if (plan->entries.empty()) {
    Messages(console).Problem(options.archive, "the deletion would leave no entry, and an archive needs one");
    return kSomeFailed;
  }
  if (options.dryRun) {
    for (const std::string& name : removed) console.out << name << '\n';
    console.out.flush();
    return kDone;
  }
  // The workers inflate the packed entries carried over, to see that none
  // is damaged: one a processor. Every entry is carried: no tree is read.
  create::Options engine;
  engine.workers = WorkerCount(0);
  ConsoleObserver observer(console, names, ShownEntries::kNone, false, options.quiet, seams);
  const int code = observer.Finish(archive->Write(plan.value(), nullptr, engine, observer), options.archive, true);
  if (code == kDone && options.verbose && !options.quiet) {
    for (const std::string& name : removed) console.out << name << '\n';
  }
  return code;
}

void AddDeleteCommand(CLI::App& app, Console& console, int& exitCode) {
  // Shared with the callback, which runs after this function has returned.
  auto options = std::make_shared<DeleteOptions>();
  CLI::App* command =
      app.add_subcommand("delete", "Remove the entries that PATTERNs pick from an archive");
  command->add_flag("-n,--dry-run", options->dryRun,
                    "Print the names that would be removed and change nothing");
  command->add_flag("-v,--verbose", options->verbose, "Print each removed name");
  command->add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
  command->add_option("ARCHIVE", options->archive, "The archive to rewrite")->required();
  command
      ->add_option("PATTERN", options->patterns,
                   "Shell wildcards (* ? [...]) matched against whole stored names, "
                   "ignoring ASCII case, / and \\ alike")
      ->required();
  command->callback([options, &console, &exitCode] { exitCode = RunDelete(*options, console); });
}

}  // namespace btdx::cli
