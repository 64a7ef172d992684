#include "cli/cat_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "extract/system_path_rules.h"
#include "format/archive_names.h"
#include "format/byte_sink.h"
#include "format/entry_lookup.h"
#include "platform/process/standard_streams.h"

namespace btdx::cli {
namespace {

using format::EntryPaths;

class StreamSink : public format::ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  bool Write(std::span<const char> bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
};

// What writing the entries came to: how many of the names asked for gave
// no bytes (no such entry, a folder, refused, damaged, a pipe closed).
struct Written {
  uint32_t failed = 0;
};

int ExitCodeOf(const Result<Written>& run) {
  if (!run) return kUsage;
  return run->failed == 0 ? kDone : kSomeFailed;
}

Result<Written> Cat(const CatOptions& options, Console& console) {
  Messages messages(console);
  const Result<OpenedArchive> opened =
      OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return opened.error();
  const format::Archive& archive = opened->archive;
  const format::NameDecoder& decoder = opened->names;
  const format::ArchiveNames names =
      decoder.decodes() ? format::ArchiveNames(archive, [&](std::string_view stored) { return decoder.Decode(stored); })
                        : format::ArchiveNames(archive);
  // The entry that extracting would leave at the path, by the same rule.
  const EntryPaths paths(names, extract::SystemPathRules(decoder.form()));

  Written written;
  StreamSink sink(console.out);
  using Kind = format::LookupStep::Kind;
  format::LookUpEntries(names, paths, options.names, [&](const format::LookupStep& step) {
    const std::string& asked = options.names[step.asked];
    switch (step.kind) {
      case Kind::kFolder:
        messages.Problem(options.archive, asked + ": is a folder: cat writes entries (files) only");
        break;
      case Kind::kNotFound:
        messages.Problem(options.archive, asked + ": no such entry");
        break;
      case Kind::kNoMatch:
        messages.Problem(options.archive, "no entry matches " + asked);
        break;
      case Kind::kRefused: {
        const format::Entry entry = archive.entry(step.entry);
        messages.EntryProblem(options.archive, entry.number(), decoder.Display(entry.name), step.reason);
        break;
      }
      case Kind::kEntry: {
        const format::Entry entry = archive.entry(step.entry);
        const Status read = archive.Read(entry, sink);
        if (read) return true;
        const std::string reason = console.out ? read.error().message : "cannot write to standard output";
        messages.EntryProblem(options.archive, entry.number(), decoder.Display(entry.name), reason);
        ++written.failed;
        // Nothing more can be written.
        return static_cast<bool>(console.out);
      }
    }
    ++written.failed;
    return true;
  });
  console.out.flush();
  return written;
}

}  // namespace

int RunCat(const CatOptions& options, Console& console) { return ExitCodeOf(Cat(options, console)); }

void AddCatCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<CatOptions>();
  CLI::App* cat = app.add_subcommand(
      "cat", "Write the named entries' bytes (inflated when packed) to standard output");
  AddNamesOption(*cat, options->encoding);
  cat->add_option("ARCHIVE", options->archive, "The archive")->required();
  cat->add_option("NAME", options->names,
                  "Paths as extract writes them; ASCII case does not matter, / and \\ are alike. "
                  "One that is no entry's path and holds * ? or [ is a pattern, as extract takes it")
      ->required();
  cat->callback([options, &console, &exitCode] {
    platform::UseBinaryStandardOutput();
    exitCode = RunCat(*options, console);
  });
}

}  // namespace btdx::cli
