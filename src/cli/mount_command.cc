#include "cli/mount_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/messages.h"
#include "cli/opened_archive.h"
#include "cli/exit_code.h"
#include "cli/names_option.h"
#include "format/archive_names.h"
#include "mount/archive_tree.h"
#include "mount/byte_count.h"
#include "mount/system_tree.h"
#include "platform/trees/mounted_tree.h"
#include "platform/process/program_arguments.h"

namespace btdx::cli {
namespace {

// Whether `path` is a folder with nothing in it.
bool EmptyFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) && !error;
}

// What serving came to, short of its exit code.
struct Mounting {
  bool leftMounted = false;  // served, but still mounted at the end
};

// The one place where mount turns what happened into an exit code: a tree
// that could not be mounted at all (no way to mount here, a mount point or
// an archive that will not do) is 2, whatever the kind of its error; one
// that was served but is left mounted, 1.
int ExitCodeOf(const Result<Mounting>& run) {
  if (!run) return kUsage;
  return run->leftMounted ? kSomeFailed : kDone;
}

Result<Mounting> Mount(const MountOptions& options, Console& console) {
  Messages messages(console);
  if (const Status available = platform::MountingAvailable(); !available) {
    messages.Say(available.error().message);
    return available.error();
  }
  const std::optional<uint64_t> cacheBytes = mount::ParseByteCount(options.cache);
  if (!cacheBytes) {
    messages.Problem("--cache " + options.cache, "not a size such as 64M");
    return Error::InvalidArgument("not a size such as 64M");
  }
  const std::filesystem::path mountPoint = platform::PathOfArgument(options.mountPoint);
  const std::string unmountHint = "'fusermount3 -u " + options.mountPoint + "' unmounts it";
  switch (platform::MountStateOf(mountPoint)) {
    case platform::MountState::kNone: break;
    case platform::MountState::kMounted:
      // An empty file system mounted there is an empty folder like any other.
      if (EmptyFolder(mountPoint)) break;
      messages.Problem(options.mountPoint, "already mounted (" + unmountHint + ")");
      return Error::Exists("already mounted");
    case platform::MountState::kDisconnected:
      messages.Problem(options.mountPoint, "already mounted, and nothing serves it any more (" + unmountHint + ")");
      return Error::Exists("already mounted");
  }
  if (!EmptyFolder(mountPoint)) {
    messages.Problem(options.mountPoint, "not an empty folder");
    return Error::InvalidArgument("not an empty folder");
  }
  const Result<OpenedArchive> opened = OpenArchiveArgument(options.archive, options.encoding, messages);
  if (!opened) return opened.error();
  const format::Archive& archive = opened->archive;
  const format::NameDecoder& decoder = opened->names;
  const std::filesystem::path archivePath = platform::PathOfArgument(options.archive);

  format::ArchiveNames::Decode decode;
  if (decoder.decodes()) decode = [&](std::string_view stored) { return decoder.Decode(stored); };
  const format::ArchiveNames names(archive, decode);
  std::mutex reporting;
  const auto report = [&](const format::Entry& entry, const std::string& reason) {
    const std::lock_guard lock(reporting);
    messages.EntryProblem(options.archive, entry.number(), decoder.Display(entry.name), reason);
    console.err.flush();
  };
  const mount::Stamp stamp = mount::StampFrom(platform::StampOf(archivePath).value_or(platform::Stamp{}));
  mount::ArchiveTree tree(archive, names, stamp, mount::Options{*cacheBytes}, report);
  mount::SystemTree shown(tree);

  platform::ServeSettings settings;
  settings.mountPoint = mountPoint;
  settings.source = std::filesystem::absolute(archivePath).string();
  settings.foreground = options.foreground;
  settings.serving = [&tree] { tree.StartBuilding(); };
  if (options.foreground) {
    settings.mounted = [&] {
      messages.Say(options.archive + " mounted at " + options.mountPoint + "; Ctrl-C unmounts it");
      console.err.flush();
    };
  }
  const Result<platform::Served> served = platform::Serve(shown, settings);
  if (!served) {
    messages.Problem(options.mountPoint, served.error().message);
    return served.error();
  }
  if (!served->unmounted) {
    messages.Problem(options.mountPoint, served->unmounted.error().message + ": " + unmountHint);
    return Mounting{true};
  }
  return Mounting{};
}

}  // namespace

int RunMount(const MountOptions& options, Console& console) { return ExitCodeOf(Mount(options, console)); }



CLI::App* AddMountCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<MountOptions>();
  CLI::App* command = app.add_subcommand(
      "mount", "Show the archive as a read-only folder until `fusermount3 -u MOUNTPOINT`");
  command->add_flag("-f,--foreground", options->foreground,
                    "Stay in the foreground; Ctrl-C unmounts");
  AddNamesOption(*command, options->encoding);
  command->add_option("--cache", options->cache,
                      "Inflated bytes kept for later reads, such as 64M (the default), 512K or 1G")
      ->type_name("SIZE")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            return mount::ParseByteCount(value) ? std::string() : "not a size such as 64M: " + value;
          },
          ""));
  command->add_option("ARCHIVE", options->archive, "The archive")->required();
  command->add_option("MOUNTPOINT", options->mountPoint, "An empty folder")->required();
  command->callback([options, &console, &exitCode] { exitCode = RunMount(*options, console); });
  return command;
}

}  // namespace btdx::cli
