#include "cli/verify_command.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "extract/system_path_rules.h"
#include "format/verification.h"

namespace btdx::cli {
namespace {

// What a check came to: every entry sound, some not, or an archive that
// could not be read at all.
int ExitCodeOf(const Result<format::Verification>& run) {
  if (!run) return kUsage;
  return run->sound() ? kDone : kSomeFailed;
}

Result<format::Verification> Verify(const VerifyOptions& options, Console& console) {
  Messages messages(console);
  const Result<OpenedArchive> opened =
      OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return opened.error();
  format::Verification verified = format::VerifyArchive(
      opened->archive, opened->names, extract::SystemPathRules(opened->names.form()),
      [&](const format::Entry& entry, const Error& problem) {
        messages.EntryProblem(options.archive, entry.number(), opened->names.Display(entry.name), problem.message);
      });
  console.out << verified.entries << " entries, " << verified.damaged << " damaged, " << verified.unsafe
              << " unsafe\n";
  console.out.flush();
  return verified;
}

}  // namespace

int RunVerify(const VerifyOptions& options, Console& console) { return ExitCodeOf(Verify(options, console)); }

void AddVerifyCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check every entry's data and every name; one line per problem");
  AddNamesOption(*verify, options->encoding);
  verify->add_option("ARCHIVE", options->archive, "The archive")->required();
  verify->callback([options, &console, &exitCode] { exitCode = RunVerify(*options, console); });
}

}  // namespace btdx::cli
