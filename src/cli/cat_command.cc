#include "cli/cat_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <unordered_map>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "format/archive_names.h"
#include "format/byte_sink.h"
#include "format/entry_paths.h"
#include "format/keyed_hash.h"
#include "format/name_pattern.h"
#include "platform/standard_streams.h"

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

// A path's levels joined by "/", "." levels dropped, ASCII letters lowered
// when `fold`: the form in which an asked name meets an entry's path.
void PathForm(std::string_view name, bool fold, std::string& form) {
  form.clear();
  format::ForEachPathLevel(name, [&](std::string_view level) {
    if (!form.empty()) form += '/';
    for (char c : level) form += fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return true;
  });
}

// For each asked name, the entry whose path it names: the later record of
// those whose path matches it exactly, else of those that match it without
// regard to ASCII case.
std::vector<std::optional<uint32_t>> FindEntries(const format::EntryNames& names,
                                                 const std::vector<std::string>& asked) {
  struct Match {
    std::optional<uint32_t> exact, folded;
  };
  std::vector<Match> matches(asked.size());
  // Keyed: the names asked for may come from the archive itself.
  std::unordered_map<std::string, std::vector<size_t>, format::KeyedStringHash> askedByForm;
  std::string form;
  for (size_t i = 0; i < asked.size(); ++i) {
    PathForm(asked[i], true, form);
    askedByForm[form].push_back(i);
  }
  std::string exact;
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    PathForm(names.output(entry), true, form);
    const auto found = askedByForm.find(form);
    if (found == askedByForm.end()) continue;
    PathForm(names.output(entry), false, exact);
    for (const size_t i : found->second) {
      matches[i].folded = entry;
      PathForm(asked[i], false, form);
      if (form == exact) matches[i].exact = entry;
    }
  }
  std::vector<std::optional<uint32_t>> entries;
  for (const Match& match : matches) entries.push_back(match.exact ? match.exact : match.folded);
  return entries;
}

// Whether some entry's path lies below `asked`, taken as a folder.
bool NamesAFolder(const format::EntryNames& names, const std::string& asked) {
  std::string folder;
  PathForm(asked, true, folder);
  if (folder.empty()) return false;
  folder += '/';
  std::string form;
  for (uint32_t entry = 0; entry < names.count(); ++entry) {
    PathForm(names.output(entry), true, form);
    if (form.starts_with(folder)) return true;
  }
  return false;
}

}  // namespace

int RunCat(const CatOptions& options, Console& console) {
  Messages messages(console);
  const Result<OpenedArchive> opened =
      OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return kUsage;
  const format::Archive& archive = opened->archive;
  const format::NameDecoder& decoder = opened->names;
  const format::ArchiveNames names =
      decoder.decodes() ? format::ArchiveNames(archive, [&](std::string_view stored) { return decoder.Decode(stored); })
                        : format::ArchiveNames(archive);
  // The entry that extracting would leave at the path, by the same rule.
  const format::PathRules rules = format::SystemPathRules(
      decoder.decodes() ? platform::NameForm::kUtf8 : platform::NameForm::kStoredBytes);
  const EntryPaths paths(names, rules);
  const std::vector<std::optional<uint32_t>> found = FindEntries(names, options.names);

  int exitCode = kDone;
  StreamSink sink(console.out);
  // Writes the entry that extracting would leave at the path of entry `at`;
  // false when nothing more can be written.
  const auto write = [&](uint32_t at) {
    const std::optional<uint32_t> owner = paths.OwnerOf(at);
    const format::Entry entry = archive.entry(owner.value_or(at));
    const std::string shown = decoder.Display(entry.name);
    if (!owner) {
      messages.EntryProblem(options.archive, entry.number(), shown,
                            format::UnsafeReason(paths.fault(at)));
      exitCode = kSomeFailed;
      return true;
    }
    if (paths.fate(*owner) == EntryPaths::Fate::kFolderInTheWay) {
      messages.EntryProblem(options.archive, entry.number(), shown,
                            "other entries need a folder at its path");
      exitCode = kSomeFailed;
      return true;
    }
    const Status read = archive.Read(entry, sink);
    if (!read) {
      const std::string reason = console.out ? read.error().message : "cannot write to standard output";
      messages.EntryProblem(options.archive, entry.number(), shown, reason);
      exitCode = kSomeFailed;
      if (!console.out) return false;
    }
    return true;
  };
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) {
      if (!write(*found[i])) break;
      continue;
    }
    // A name that is no entry's path but a wildcard: the entries it picks,
    // as extract picks them, in record order, each path once.
    if (options.names[i].find_first_of("*?[") == std::string::npos) {
      messages.Problem(options.archive, options.names[i] + (NamesAFolder(names, options.names[i])
                                                                ? ": is a folder: cat writes entries (files) only"
                                                                : ": no such entry"));
      exitCode = kSomeFailed;
      continue;
    }
    const format::NamePattern pattern(options.names[i]);
    bool matched = false, going = true;
    for (uint32_t at = 0; at < names.count() && going; ++at) {
      if (!pattern.Matches(names.output(at))) continue;
      matched = true;
      const std::optional<uint32_t> owner = paths.OwnerOf(at);
      if (!owner || *owner == at) going = write(at);  // a later record of the path is written in its stead
    }
    if (!matched) {
      messages.Problem(options.archive, "no entry matches " + options.names[i]);
      exitCode = kSomeFailed;
    }
    if (!going) break;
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
                  "Paths as extract writes them; ASCII case does not matter, / and \\ are alike. "
                  "One that is no entry's path and holds * ? or [ is a pattern, as extract takes it")
      ->required();
  cat->callback([options, &console, &exitCode] {
    platform::UseBinaryStandardOutput();
    exitCode = RunCat(*options, console);
  });
}

}  // namespace btdx::cli
