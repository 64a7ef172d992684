#include "cli/verify_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string_view>

#include "btdx/btdx.hpp"
#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/shown_archive.h"

namespace btdx::cli {
namespace {

bool Sound(const btdx::VerifySummary& verified) { return verified.damaged == 0 && verified.unsafe == 0; }

// What a check came to: every entry sound, some not, or an archive that
// could not be read at all.
int ExitCodeOf(const std::optional<btdx::VerifySummary>& run) {
  if (!run) return kUsage;
  return Sound(*run) ? kDone : kSomeFailed;
}

std::optional<btdx::VerifySummary> Verify(const VerifyOptions& options, Console& console) {
  Messages messages(console);
  const std::optional<btdx::Archive> opened = OpenShownArchive(options.archive, options.encoding, messages);
  if (!opened) return std::nullopt;
  const btdx::Archive& archive = *opened;
  btdx::VerifySummary verified{};
  try {
    verified = archive.verify([&](const btdx::Entry& entry, btdx_status, std::string_view problem) {
      messages.EntryProblem(options.archive, entry.number, btdx::ShownName(archive, entry), problem);
      return true;
    });
  } catch (const btdx::Error& failed) {
    messages.Problem(options.archive, failed.what());
    return std::nullopt;
  }
  console.out << verified.entries << " entries, " << verified.damaged << " damaged, " << verified.unsafe
              << " unsafe\n";
  console.out.flush();
  return verified;
}

}  // namespace

int RunVerify(const VerifyOptions& options, Console& console) { return ExitCodeOf(Verify(options, console)); }

void AddVerifyCommand(CLI::App& app, Console& console, int& exitCode) {
  // Shared with the callback, which runs at parsing, after this function has returned; `console`
  // and `exitCode` are captured by reference and must live until then.
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check every entry's data and every name; one line per problem");
  AddNamesOption(*verify, options->encoding);
  verify->add_option("ARCHIVE", options->archive, "The archive")->required();
  verify->callback([options, &console, &exitCode] { exitCode = RunVerify(*options, console); });
}

}  // namespace btdx::cli
