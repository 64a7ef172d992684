#include "cli/verify_command.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/archive_argument.h"
#include "cli/exit_code.h"
#include "cli/names_option.h"
#include "format/byte_sink.h"
#include "format/entry_paths.h"

namespace btdx::cli {
namespace {

using format::Archive;
using format::Entry;

// The bytes are only checked on their way through.
class DiscardingSink : public format::ByteSink {
 public:
  bool Write(std::span<const char>) override { return true; }
};

}  // namespace

int RunVerify(const VerifyOptions& options, Console& console) {
  const std::optional<NameDecoder> decoder = DecoderFor(options.encoding, console);
  if (!decoder) return kUsage;
  const std::optional<Archive> archive = OpenArchiveArgument(options.archive, console);
  if (!archive) return kUsage;
  uint32_t damaged = 0, unsafe = 0;
  for (uint32_t position = 0; position < archive->entryCount(); ++position) {
    const Entry entry = archive->entry(position);
    const std::string shown = decoder->Display(entry.name);
    // The name as it would be written out, so decoded when asked to be.
    if (format::CheckName(entry.name, decoder->Decode(entry.name)) != format::NameFault::kNone) {
      ++unsafe;
      ReportEntryProblem(console, options.archive, entry.number(), shown,
                         "unsafe name: it leads out of the folder or names nothing");
    }
    DiscardingSink sink;
    if (const format::Status read = archive->Read(entry, sink); !read) {
      ++damaged;
      ReportEntryProblem(console, options.archive, entry.number(), shown, read.error().message);
    }
  }
  console.out << archive->entryCount() << " entries, " << damaged << " damaged, " << unsafe << " unsafe\n";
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
