#include "cli/diff_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "extract/system_path_rules.h"
#include "format/archive_names.h"
#include "format/entry_paths.h"
#include "format/keyed_hash.h"
#include "format/same_entry_bytes.h"

namespace btdx::cli {
namespace {

// One archive's files as extracting writes them: each owner of a path, by
// the key under which the system takes two paths for one.
class WrittenFiles {
 public:
  explicit WrittenFiles(const OpenedArchive& opened)
      : names_(opened.archive, opened.names.decodes() ? format::ArchiveNames::Decode([&opened](std::string_view stored) {
                                                          return opened.names.Decode(stored);
                                                        })
                                                      : format::ArchiveNames::Decode()),
        rules_(extract::SystemPathRules(opened.names.form())),
        paths_(names_, rules_) {}

  // The entries that own their paths, in record order.
  std::vector<uint32_t> Owners() const {
    std::vector<uint32_t> owners;
    for (uint32_t entry = 0; entry < names_.count(); ++entry) {
      if (paths_.fate(entry) == format::EntryPaths::Fate::kOwner) owners.push_back(entry);
    }
    return owners;
  }
  // The path's levels, each in the form the system compares, joined by "/".
  std::string Key(uint32_t entry) const {
    // `scratch` is lent to levelKey for each level in turn; the result is appended at once, before
    // the next level can reuse the buffer.
    std::string key, scratch;
    format::ForEachPathLevel(names_.output(entry), [&](std::string_view level) {
      // Level keys "docs" and "a.txt" give "docs/a.txt", with no "/" at either end.
      if (!key.empty()) key += '/';
      key += rules_.levelKey(level, scratch);
      return true;
    });
    return key;
  }

 private:
  // Members are built in the order declared: paths_ takes names_ and rules_, so it must stay after
  // them.
  format::ArchiveNames names_;
  format::PathRules rules_;
  format::EntryPaths paths_;
};

// What a comparison came to, short of its exit code.
struct Comparison {
  bool differ = false;
};

// The one place where diff turns what happened into an exit code, as diff
// and cmp do: 2 when either archive cannot be read or an entry compared is
// damaged, whatever the kind of the error; 1 when they differ.
int ExitCodeOf(const Result<Comparison>& run) {
  if (!run) return kUsage;
  return run->differ ? kSomeFailed : kDone;
}

Result<Comparison> Compare(const DiffOptions& options, Console& console) {
  Messages messages(console);
  const Result<OpenedArchive> opened1 = OpenArchiveArgument(options.first, options.encoding, messages);
  if (!opened1) return opened1.error();
  const Result<OpenedArchive> opened2 = OpenArchiveArgument(options.second, options.encoding, messages);
  if (!opened2) return opened2.error();
  const OpenedArchive& first = opened1.value();
  const OpenedArchive& second = opened2.value();
  const WrittenFiles firstFiles(first), secondFiles(second);
  // Keyed: the names come from the archives.
  std::unordered_map<std::string, uint32_t, format::KeyedStringHash> secondByKey;
  const std::vector<uint32_t> secondOwners = secondFiles.Owners();
  for (const uint32_t entry : secondOwners) secondByKey.emplace(secondFiles.Key(entry), entry);
  std::vector<bool> met(second.archive.entryCount(), false);

  bool differ = false;
  std::optional<Error> trouble;  // the first damage found
  const auto line = [&](const std::string& what, const OpenedArchive& opened, uint32_t entry) {
    differ = true;
    console.out << what << ShownName(console, opened.names.Display(opened.archive.entry(entry).name)) << '\n';
  };
  for (const uint32_t entry : firstFiles.Owners()) {
    const auto found = secondByKey.find(firstFiles.Key(entry));
    if (found == secondByKey.end()) {
      line("only in " + options.first + ": ", first, entry);
      continue;
    }
    met[found->second] = true;
    int failed = 0;
    const format::Entry mine = first.archive.entry(entry);
    const format::Entry theirs = second.archive.entry(found->second);
    const Result<bool> same = format::SameEntryBytes(first.archive, mine, second.archive, theirs, &failed);
    if (!same) {
      console.out.flush();
      const OpenedArchive& damaged = failed == 1 ? first : second;
      const format::Entry& which = failed == 1 ? mine : theirs;
      messages.EntryProblem(failed == 1 ? options.first : options.second, which.number(),
                            damaged.names.Display(which.name), same.error().message);
      if (!trouble) trouble = same.error();
    } else if (!same.value()) {
      line("differs: ", first, entry);
    }
  }
  for (const uint32_t entry : secondOwners) {
    if (!met[entry]) line("only in " + options.second + ": ", second, entry);
  }
  console.out.flush();
  if (trouble) return *trouble;
  return Comparison{differ};
}

}  // namespace

int RunDiff(const DiffOptions& options, Console& console) { return ExitCodeOf(Compare(options, console)); }

void AddDiffCommand(CLI::App& app, Console& console, int& exitCode) {
  // The parser fills the options after this function has returned; the callback's copy of the
  // pointer keeps them alive. `console` and `exitCode` are held by reference and must outlive the
  // parse.
  auto options = std::make_shared<DiffOptions>();
  CLI::App* diff = app.add_subcommand(
      "diff", "Tell the files that only one archive writes and those whose bytes differ");
  AddNamesOption(*diff, options->encoding);
  diff->add_option("ARCHIVE1", options->first, "The first archive")->required();
  diff->add_option("ARCHIVE2", options->second, "The second archive")->required();
  diff->callback([options, &console, &exitCode] { exitCode = RunDiff(*options, console); });
}

}  // namespace btdx::cli
