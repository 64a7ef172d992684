#include "cli/cat_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "btdx/btdx.hpp"
#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/shown_archive.h"
#include "platform/process/standard_streams.h"

namespace btdx::cli {
namespace {

// What writing the entries came to: how many of the names asked for gave
// no bytes (no such entry, a folder, refused, damaged, a pipe closed);
// none when the archive could not be read at all.
struct Written {
  uint32_t failed = 0;
};

int ExitCodeOf(const std::optional<Written>& run) {
  if (!run) return kUsage;
  return run->failed == 0 ? kDone : kSomeFailed;
}

std::optional<Written> Cat(const CatOptions& options, Console& console) {
  Messages messages(console);
  const std::optional<btdx::Archive> opened = OpenShownArchive(options.archive, options.encoding, messages);
  if (!opened) return std::nullopt;
  const btdx::Archive& archive = *opened;
  const std::vector<std::string_view> asked(options.names.begin(), options.names.end());

  Written written;
  // The entry that extracting would leave at the path, by the same rule.
  const auto each = [&](const btdx::Found& found) {
    const std::string& name = options.names[found.asked];
    switch (found.kind) {
      case BTDX_FOUND_FOLDER:
        messages.Problem(options.archive, name + ": is a folder: cat writes entries (files) only");
        break;
      case BTDX_FOUND_NOTHING:
        messages.Problem(options.archive, name + ": no such entry");
        break;
      case BTDX_FOUND_NO_MATCH:
        messages.Problem(options.archive, "no entry matches " + name);
        break;
      case BTDX_FOUND_UNSAFE:
        messages.EntryProblem(options.archive, found.entry->number, btdx::ShownName(archive, *found.entry),
                              found.reason);
        break;
      case BTDX_FOUND_ENTRY: {
        const btdx::Entry& entry = *found.entry;
        try {
          archive.readEach(entry, [&](std::span<const char> bytes) {
            console.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return static_cast<bool>(console.out);
          });
          return true;
        } catch (const btdx::Error& failed) {
          const std::string reason = console.out ? failed.what() : "cannot write to standard output";
          messages.EntryProblem(options.archive, entry.number, btdx::ShownName(archive, entry), reason);
          ++written.failed;
          // Nothing more can be written.
          return static_cast<bool>(console.out);
        }
      }
    }
    ++written.failed;
    return true;
  };
  try {
    btdx::LookUp(archive, asked, each);
  } catch (const btdx::Error& failed) {
    // A stop is ours, for standard output that takes no more: told already.
    if (failed.code() != BTDX_ERR_STOPPED) {
      messages.Problem(options.archive, failed.what());
      return std::nullopt;
    }
  }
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
