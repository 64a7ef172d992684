#include "cli/verify_command.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "format/byte_sink.h"
#include "format/entry_paths.h"

namespace btdx::cli {
namespace {

// The bytes are only checked on their way through.
class DiscardingSink : public format::ByteSink {
 public:
  bool Write(std::span<const char>) override { return true; }
};

}  // namespace

int RunVerify(const VerifyOptions& options, Console& console) {
  Messages messages(console);
  const Result<OpenedArchive> opened =
      OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return kUsage;
  const format::Archive& archive = opened->archive;
  uint32_t damaged = 0, unsafe = 0;
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    const format::Entry entry = archive.entry(position);
    const std::string shown = opened->names.Display(entry.name);
    // Both the stored name and the name it would be written under.
    if (const format::NameFault fault = format::CheckName(entry.name, opened->names.Decode(entry.name));
        fault != format::NameFault::kNone) {
      ++unsafe;
      messages.EntryProblem(options.archive, entry.number(), shown, format::UnsafeReason(fault));
    }
    DiscardingSink sink;
    if (const Status read = archive.Read(entry, sink); !read) {
      ++damaged;
      messages.EntryProblem(options.archive, entry.number(), shown, read.error().message);
    }
  }
  console.out << archive.entryCount() << " entries, " << damaged << " damaged, " << unsafe << " unsafe\n";
  console.out.flush();
  return damaged == 0 && unsafe == 0 ? kDone : kSomeFailed;
}

void AddVerifyCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check every entry's data and every name; one line per problem");
  AddNamesOption(*verify, options->encoding);
  verify->add_option("ARCHIVE", options->archive, "The archive")->required();
  verify->callback([options, &console, &exitCode] { exitCode = RunVerify(*options, console); });
}

}  // namespace btdx::cli
