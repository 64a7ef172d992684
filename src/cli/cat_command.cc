#include "cli/cat_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <unordered_map>

#include "cli/archive_argument.h"
#include "cli/exit_code.h"
#include "cli/names_option.h"
#include "format/byte_sink.h"
#include "platform/standard_streams.h"

namespace btdx::cli {
namespace {

using format::Archive;
using format::Entry;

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

// The form in which names are compared: ASCII letters in lower case, "/"
// for either separator.
std::string MatchForm(std::string_view name) {
  std::string form(name);
  for (char& c : form) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return form;
}

// For each asked name, the index of the entry it names (0: none). Where two
// entries share a name, the later one, as extracting them leaves it on disk.
std::vector<uint32_t> FindEntries(const Archive& archive, const std::vector<std::string>& names,
                                  const NameDecoder& decoder) {
  std::unordered_map<std::string, uint32_t> wanted;
  for (const std::string& name : names) wanted.emplace(MatchForm(name), 0);
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    const auto found = wanted.find(MatchForm(decoder.Decode(archive.entry(position).name)));
    if (found != wanted.end()) found->second = position + 1;
  }
  std::vector<uint32_t> indexes;
  for (const std::string& name : names) indexes.push_back(wanted.at(MatchForm(name)));
  return indexes;
}

}  // namespace

int RunCat(const CatOptions& options, Console& console) {
  const std::optional<NameDecoder> decoder = DecoderFor(options.encoding, console);
  if (!decoder) return kUsage;
  const std::optional<Archive> archive = OpenArchiveArgument(options.archive, console);
  if (!archive) return kUsage;
  const std::vector<uint32_t> indexes = FindEntries(*archive, options.names, *decoder);
  int exitCode = kDone;
  StreamSink sink(console.out);
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] == 0) {
      console.err << "btdx: " << options.archive << ": " << options.names[i] << ": no such entry\n";
      exitCode = kSomeFailed;
      continue;
    }
    const Entry entry = archive->entry(indexes[i] - 1);
    const format::Status read = archive->Read(entry, sink);
    if (!read) {
      const std::string reason = console.out ? read.error().message : "cannot write to standard output";
      ReportEntryProblem(console, options.archive, entry.number(), decoder->Display(entry.name), reason);
      exitCode = kSomeFailed;
      if (!console.out) break;  // nothing more can be written
    }
  }
  console.out.flush();
  return exitCode;
}

void AddCatCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<CatOptions>();
  CLI::App* cat = app.add_subcommand(
      "cat", "Write the named entries' bytes (inflated when packed) to standard output");
  AddNamesOption(*cat, options->encoding);
  cat->add_option("ARCHIVE", options->archive, "The archive")->required();
  cat->add_option("NAME", options->names,
                  "Stored names; ASCII case does not matter, / and \\ are alike")
      ->required();
  cat->callback([options, &console, &exitCode] {
    platform::UseBinaryStandardOutput();
    exitCode = RunCat(*options, console);
  });
}

}  // namespace btdx::cli
