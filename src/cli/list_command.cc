#include "cli/list_command.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "btdx/btdx.hpp"
#include "cli/exit_code.h"
#include "cli/names_option.h"
#include "cli/messages.h"
#include "cli/shown_archive.h"
#include "format/utf8.h"

namespace btdx::cli {
namespace {

using format::HexOf;
using format::ValidUtf8;

// The entries that the patterns pick; empty, without patterns: every one.
using Picked = std::vector<unsigned char>;
bool Listed(const Picked& picked, uint32_t position) { return picked.empty() || picked[position] != 0; }

void ListNames(const btdx::Archive& archive, const Picked& picked, Console& console) {
  std::string shown;
  btdx::Walk(archive, [&](const btdx::Entry& entry) {
    if (!Listed(picked, entry.position)) return true;
    btdx::ShownName(archive, entry.position, shown);
    PutShownName(console, shown);
    console.out << '\n';
    return true;
  });
}

// Right-aligned in 12 places. A longer number widens its column rather than being cut: a uint64_t
// has at most 20 digits, which fit the buffer with their terminator.
std::string Column(uint64_t value) {
  char figures[24];
  std::snprintf(figures, sizeof figures, "%12" PRIu64, value);
  return figures;
}

// As wide as Column's 12 places, so that the names stay aligned.
std::string DashColumn() { return std::string(11, ' ') + '-'; }

// The last line: the sizes, the bytes the entries take in the archive
// (a stored entry takes its size) and how much that is of their size.
std::string TotalLine(uint64_t totalSize, uint64_t occupied, uint32_t count) {
  std::string line = Column(totalSize) + "  " + Column(occupied) + "  " + std::to_string(count) + " entries";
  // Without this check, a listing of no entries or only empty ones would divide by zero. Example:
  // one entry packed from 1000 bytes to 400 and one stored with 100 give 500 of 1100, shown as
  // 45.5%.
  if (totalSize > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, ", %.1f%% of their size",
                  100.0 * static_cast<double>(occupied) / static_cast<double>(totalSize));
    line += ratio;
  }
  return line + '\n';
}

void ListDetails(const btdx::Archive& archive, const Picked& picked, Console& console) {
  uint64_t totalSize = 0, occupied = 0;
  uint32_t count = 0;
  std::string shown;
  btdx::Walk(archive, [&](const btdx::Entry& entry) {
    if (!Listed(picked, entry.position)) return true;
    ++count;
    totalSize += entry.size;
    occupied += entry.packed() ? entry.packedSize : entry.size;
    btdx::ShownName(archive, entry.position, shown);
    console.out << Column(entry.size) << "  " << (entry.packed() ? Column(entry.packedSize) : DashColumn())
                << "  ";
    PutShownName(console, shown);
    console.out << '\n';
    return true;
  });
  console.out << TotalLine(totalSize, occupied, count);
}

// The name as JSON text, and the stored bytes in hex whenever that text is
// not the stored bytes themselves.
void PutName(nlohmann::ordered_json& item, const btdx::Archive& archive, bool decodes, const btdx::Entry& entry,
             std::string& decoded) {
  // Without --names, the decoded name is the stored bytes themselves.
  if (decodes) btdx::DecodedName(archive, entry.position, decoded);
  const std::string text = ValidUtf8(decodes ? std::string_view(decoded) : entry.name);
  item["name"] = text;
  if (text != entry.name) item["name_hex"] = HexOf(entry.name);
}

// One entry a line, written as it goes: the memory stays that of one entry.
void ListJson(const btdx::Archive& archive, const std::string& path, bool decodes, const Picked& picked,
              Console& console) {
  const nlohmann::ordered_json head = {{"archive", ValidUtf8(path)},
                                       {"version", archive.header().version}};
  std::string opening = head.dump();
  opening.pop_back();  // the closing brace: the entries follow
  console.out << opening << ",\"entries\":[";
  bool first = true;
  std::string decoded;
  btdx::Walk(archive, [&](const btdx::Entry& entry) {
    if (!Listed(picked, entry.position)) return true;
    nlohmann::ordered_json item;
    item["index"] = entry.number;
    PutName(item, archive, decodes, entry, decoded);
    item["size"] = entry.size;
    item["packed_size"] = entry.packedSize;
    item["offset"] = entry.offset;
    console.out << (std::exchange(first, false) ? "\n" : ",\n") << item.dump();
    return true;
  });
  console.out << "\n]}\n";
}

// What a listing came to, short of its exit code: none when it could not
// list at all (the archive, the names).
struct Listing {
  bool someUnmatched = false;  // a pattern picked no entry
};

// The one place where list turns what happened into an exit code: a run
// that could not list at all is 2, whatever the kind of its error; a
// pattern that matched nothing, 1.
int ExitCodeOf(const std::optional<Listing>& run) {
  if (!run) return kUsage;
  return run->someUnmatched ? kSomeFailed : kDone;
}

std::optional<Listing> List(const ListOptions& options, Console& console) {
  Messages messages(console);
  const std::optional<btdx::Archive> opened = OpenShownArchive(options.archive, options.names, messages);
  if (!opened) return std::nullopt;
  const btdx::Archive& archive = *opened;
  try {
    // Patterns pick entries by the names that extract matches them by.
    Picked picked;
    std::vector<std::string> unmatched;
    if (!options.patterns.empty()) {
      const std::vector<std::string_view> patterns(options.patterns.begin(), options.patterns.end());
      btdx::Picked chosen = btdx::Pick(archive, patterns);
      picked = std::move(chosen.entries);
      unmatched = std::move(chosen.unmatched);
    }
    if (options.json) {
      ListJson(archive, options.archive, !options.names.empty(), picked, console);
    } else if (options.details) {
      ListDetails(archive, picked, console);
    } else {
      ListNames(archive, picked, console);
    }
    console.out.flush();
    for (const std::string& pattern : unmatched) messages.Problem(options.archive, "no entry matches " + pattern);
    return Listing{!unmatched.empty()};
  } catch (const btdx::Error& failed) {
    console.out.flush();
    messages.Problem(options.archive, failed.what());
    return std::nullopt;
  }
}

}  // namespace

int RunList(const ListOptions& options, Console& console) { return ExitCodeOf(List(options, console)); }

// `console` and `exitCode` are captured by reference and must outlive the parsing of `app`, during
// which the callback runs.
void AddListCommand(CLI::App& app, Console& console, int& exitCode) {
  // The options added below write into this object when the command line is parsed, after this
  // function has returned. The callback's copy of the pointer keeps it alive until then.
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list", "List the entries, one name a line, in record order (reads no entry's data)");
  auto* details = list->add_flag("-l,--long", options->details,
                                 "Size, packed size (- when stored) and name, then the totals: sizes, bytes taken in "
                                 "the archive, and how much that is of the sizes");
  list->add_flag("--json", options->json,
                 "One JSON object: the archive, its version and every entry")
      ->excludes(details);
  AddNamesOption(*list, options->names);
  // Positionals are filled in the order they are added: the first argument is the archive and the
  // rest are patterns.
  list->add_option("ARCHIVE", options->archive, "The archive")->required();
  list->add_option("PATTERN", options->patterns,
                   "List only the entries that these pick, as extract matches them");
  list->callback([options, &console, &exitCode] { exitCode = RunList(*options, console); });
}

}  // namespace btdx::cli
