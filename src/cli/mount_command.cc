#include "cli/mount_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/opened_archive.h"
#include "cli/exit_code.h"
#include "cli/help_layout.h"
#include "cli/names_option.h"
#include "format/archive_names.h"
#include "mount/archive_layer.h"
#include "mount/archive_tree.h"
#include "mount/folder_tree.h"
#include "mount/layered_tree.h"
#include "mount/byte_count.h"
#include "mount/system_tree.h"
#include "mount/written_tree.h"
#include "platform/trees/write_folder.h"
#include "platform/trees/mounted_tree.h"
#include "platform/process/program_arguments.h"

namespace btdx::cli {
namespace {

// Whether `path` is a folder with nothing in it.
bool EmptyFolder(const std::filesystem::path& path) {
  // The overloads that take an error code do not throw, so a path that is missing or cannot be
  // read simply counts as not an empty folder.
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

// The sources as the user wrote them, one after the other.
std::string Listed(const std::vector<std::string>& sources) {
  std::string text;
  for (const std::string& source : sources) text += (text.empty() ? "" : " ") + source;
  return text;
}

// A source by its absolute path: the program serves from "/" once
// mounted, and a file's origin names its source so.
std::string AbsoluteSource(const std::string& argument) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathOfArgument(argument), error);
  return error ? argument : absolute.lexically_normal().string();
}

// One archive, opened, as a source of the mount: the archive, its names
// and its tree live as long as the mount.
struct ArchiveSource {
  OpenedArchive opened;
  std::unique_ptr<format::ArchiveNames> names;
  std::unique_ptr<mount::ArchiveTree> tree;
  std::unique_ptr<mount::ArchiveLayer> layer;
};

// Every source in order, and the tree that shows them: the one source's
// own when there is one, so that a single archive costs what it always has.
struct Layers {
  std::vector<std::unique_ptr<ArchiveSource>> archives;
  std::vector<std::unique_ptr<mount::FolderTree>> folders;
  std::vector<mount::SourceTree*> order;
  std::unique_ptr<mount::LayeredTree> layered;
  std::mutex reporting;
  std::string origin;  // what the table of mounts shows

  mount::SourceTree& top() { return layered ? *layered : *order.front(); }
};

Status OpenLayers(const MountOptions& options, uint64_t cacheBytes, Messages& messages, Console& console,
                  Layers& layers) {
  for (const std::string& source : options.sources) {
    const std::filesystem::path path = platform::PathOfArgument(source);
    const mount::Stamp stamp = mount::StampFrom(platform::StampOf(path).value_or(platform::Stamp{}));
    layers.origin += (layers.origin.empty() ? "" : ":") + AbsoluteSource(source);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      const auto leftOut = [&messages, &source](const std::string& relative, const std::string& reason) {
        messages.Problem(source + "/" + relative, "left out: " + reason);
      };
      Result<mount::FolderTree> folder = mount::FolderTree::Make(std::filesystem::absolute(path, error), AbsoluteSource(source), stamp, leftOut);
      if (!folder) {
        messages.Problem(source, folder.error().message);
        return folder.error();
      }
      layers.folders.push_back(std::make_unique<mount::FolderTree>(std::move(folder).value()));
      layers.order.push_back(layers.folders.back().get());
      continue;
    }
    Result<OpenedArchive> opened = OpenArchiveArgument(source, options.encoding, messages);
    if (!opened) return opened.error();
    auto held = std::make_unique<ArchiveSource>(ArchiveSource{std::move(opened).value(), nullptr, nullptr, nullptr});
    const format::NameDecoder& decoder = held->opened.names;
    format::ArchiveNames::Decode decode;
    if (decoder.decodes()) decode = [&decoder](std::string_view stored) { return decoder.Decode(stored); };
    held->names = std::make_unique<format::ArchiveNames>(held->opened.archive, decode);
    std::mutex& reporting = layers.reporting;
    const auto report = [&reporting, &messages, &console, &decoder, source](const format::Entry& entry,
                                                                           const std::string& reason) {
      const std::lock_guard lock(reporting);
      messages.EntryProblem(source, entry.number(), decoder.Display(entry.name), reason);
      console.err.flush();
    };
    held->tree = std::make_unique<mount::ArchiveTree>(held->opened.archive, *held->names, stamp,
                                                      mount::Options{cacheBytes}, report);
    held->layer = std::make_unique<mount::ArchiveLayer>(*held->tree, AbsoluteSource(source));
    layers.order.push_back(held->layer.get());
    layers.archives.push_back(std::move(held));
  }
  if (layers.order.size() > 1) layers.layered = std::make_unique<mount::LayeredTree>(layers.order);
  return Ok();
}

// What the write folder records of each archive when the edits begin: its
// size, time and absolute path, one a line. A folder that holds edits over
// archives that have changed since, or over other sources, is refused.
Result<std::string> ArchivesRecord(const MountOptions& options) {
  std::string record;
  for (const std::string& source : options.sources) {
    const std::filesystem::path path = platform::PathOfArgument(source);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) continue;
    const uintmax_t size = std::filesystem::file_size(path, error);
    const std::optional<platform::Stamp> stamp = platform::StampOf(path);
    if (error || !stamp) return Error::Io(source + ": cannot tell its size and time");
    record += std::to_string(size) + " " + std::to_string(stamp->modifiedSeconds) + "." +
              std::to_string(stamp->modifiedNanoseconds) + " " + AbsoluteSource(source) + "\n";
  }
  return record;
}

Status HoldRecord(platform::WriteFolder& folder, const MountOptions& options, Messages& messages) {
  Result<std::string> now = ArchivesRecord(options);
  if (!now) {
    messages.Say(now.error().message);
    return now.error();
  }
  Result<std::string> before = folder.ReadRecord("archives");
  if (!before) {
    messages.Problem(options.writeFolder, before.error().message);
    return before.error();
  }
  if (before->empty()) {
    if (const Status written = folder.WriteRecord("archives", now.value()); !written) {
      messages.Problem(options.writeFolder, written.error().message);
      return written.error();
    }
    return Ok();
  }
  if (before.value() != now.value()) {
    messages.Problem(options.writeFolder,
                     "holds edits begun over other archives, or over these before they changed (see its file "
                     "'archives'); mount them with another folder");
    return Error::Refused("edits over other archives");
  }
  return Ok();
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
  Layers layers;
  if (const Status opened = OpenLayers(options, *cacheBytes, messages, console, layers); !opened) {
    return opened.error();
  }
  mount::SystemTree readOnly(layers.top());
  platform::MountedTree* shown = &readOnly;
  std::unique_ptr<platform::WriteFolder> writeFolder;
  std::unique_ptr<mount::WrittenTree> written;
  if (!options.writeFolder.empty()) {
    const std::filesystem::path folder = platform::PathOfArgument(options.writeFolder);
    Result<std::unique_ptr<platform::WriteFolder>> opened = platform::WriteFolder::Open(folder);
    if (!opened) {
      messages.Problem(options.writeFolder, opened.error().code == ErrorCode::kExists
                                                ? "another mount writes to this folder"
                                                : opened.error().message);
      return opened.error();
    }
    writeFolder = std::move(opened).value();
    if (const Status held = HoldRecord(*writeFolder, options, messages); !held) return held.error();
    const mount::Stamp stamp = mount::StampFrom(platform::StampOf(folder).value_or(platform::Stamp{}));
    Result<std::unique_ptr<mount::WrittenTree>> made =
        mount::WrittenTree::Make(layers.top(), *writeFolder, AbsoluteSource(options.writeFolder), stamp);
    if (!made) {
      messages.Problem(options.writeFolder, made.error().message);
      return made.error();
    }
    written = std::move(made).value();
    shown = written.get();
  }

  platform::ServeSettings settings;
  settings.mountPoint = mountPoint;
  settings.source = layers.origin;
  settings.foreground = options.foreground;
  // Each archive's paths are built from the moment the mount serves.
  settings.serving = [&layers] {
    for (const std::unique_ptr<ArchiveSource>& archive : layers.archives) archive->tree->StartBuilding();
  };
  if (options.foreground) {
    settings.mounted = [&] {
      messages.Say(Listed(options.sources) + " mounted at " + options.mountPoint + "; Ctrl-C unmounts it");
      console.err.flush();
    };
  }
  const Result<platform::Served> served = platform::Serve(*shown, settings);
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



CLI::App* AddMountCommand(CLI::App& app, Console& console, int& exitCode, HelpLayout& layout) {
  auto options = std::make_shared<MountOptions>();
  CLI::App* command = app.add_subcommand(
      "mount", "Show archives and folders, in layers, as one folder until `fusermount3 -u MOUNTPOINT`: "
               "read-only, or taking edits into a write folder with -w");
  command->add_flag("-f,--foreground", options->foreground,
                    "Stay in the foreground; Ctrl-C unmounts");
  command->add_option("-w,--write", options->writeFolder,
                      "Take edits into DIR (made when missing), never into the archives: changed and new files "
                      "in DIR/files, removals listed in DIR/removed")
      ->type_name("DIR");
  AddNamesOption(*command, options->encoding);
  command->add_option("--cache", options->cache,
                      "Inflated bytes kept for later reads, such as 64M (the default), 512K or 1G")
      ->type_name("SIZE")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            return mount::ParseByteCount(value) ? std::string() : "not a size such as 64M: " + value;
          },
          ""));
  command->add_option("SOURCE", options->sources,
                      "Archives and folders, in order: a later one's file is shown over an earlier one's")
      ->required();
  // The last word is the mount point, however many sources come before
  // it: the sources take every word, and the command takes the last back.
  layout.ShowAsNeeded(command->add_option("MOUNTPOINT", options->mountPoint, "An empty folder"));
  command->callback([options, &console, &exitCode] {
    if (options->mountPoint.empty()) {
      if (options->sources.size() < 2) throw CLI::RequiredError("MOUNTPOINT");
      options->mountPoint = options->sources.back();
      options->sources.pop_back();
    }
    exitCode = RunMount(*options, console);
  });
  return command;
}

}  // namespace btdx::cli
