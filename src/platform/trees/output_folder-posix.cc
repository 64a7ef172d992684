#include "platform/trees/output_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/system/system_calls-posix.h"
#include "platform/files/temporary_name.h"

namespace btdx::platform {
namespace {

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

// A tree may keep many folders open at once; the soft limit on open files
// is raised to the hard one, once.
void AllowManyOpenFolders() {
  static const bool raised = [] {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
  (void)raised;
}

int OpenFolderAt(int parent, const std::string& level) {
  int fd;
  do {
    fd = ::openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Why `level` could not be opened as a folder without following a link.
btdx::Error RefusalOf(int parent, const std::string& level, int error) {
  if (error != ELOOP && error != ENOTDIR) return FailureOf(error);
  struct stat status;
  if (::fstatat(parent, level.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    return btdx::Error::LinkInTheWay("a folder level is a link");
  }
  return btdx::Error::NotAFolder("a folder level is not a folder");
}

// A file made without a name (O_TMPFILE) is the best temporary: it never
// shows in the folder, and the system drops it on any way out, a crash
// included. It is named through /proc when the process may not link from a
// descriptor alone; without /proc, named temporaries are used instead.
bool UnnamedFilesCanBeNamed() {
  static const bool canBeNamed = ::access("/proc/self/fd", X_OK) == 0;
  return canBeNamed;
}

}  // namespace

void OutputFolder::Close() {
  if (handle_ != kInvalidFile) ::close(Descriptor(handle_));
  handle_ = kInvalidFile;
}

btdx::Result<OutputFolder> OutputFolder::OpenTop(const std::filesystem::path& path, NameForm form) {
  AllowManyOpenFolders();
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return btdx::Error::Io(error.message());
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailureOf(errno);
  OutputFolder top;
  top.handle_ = fd;
  top.form_ = form;
  return top;
}

btdx::Result<OutputFolder> OutputFolder::OpenChild(std::string_view level) const {
  const std::string name(level);
  const int parent = Descriptor(handle_);
  int fd = OpenFolderAt(parent, name);
  if (fd < 0 && errno == ENOENT) {
    // Another program may make it in between; then it is opened as found.
    if (::mkdirat(parent, name.c_str(), 0777) == 0 || errno == EEXIST) fd = OpenFolderAt(parent, name);
  }
  if (fd < 0) return RefusalOf(parent, name, errno);
  OutputFolder child;
  child.handle_ = fd;
  child.form_ = form_;
  return child;
}

bool OutputFolder::Holds(std::string_view name) const {
  struct stat status;
  return ::fstatat(Descriptor(handle_), std::string(name).c_str(), &status,
                   AT_SYMLINK_NOFOLLOW) == 0;
}

btdx::Result<PendingFile> OutputFolder::CreatePending() const {
  PendingFile file;
  file.folder_ = handle_;
  const int folder = Descriptor(handle_);
  if (UnnamedFilesCanBeNamed()) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.handle_ = fd;
      return file;
    }
    // Not every file system can hold a file without a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FailureOf(errno);
  }
  for (;;) {
    std::string name = TemporaryName();
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.handle_ = fd;
      file.temporaryName_ = std::move(name);
      return file;
    }
    if (errno != EEXIST && errno != EINTR) return FailureOf(errno);
  }
}

OutputFolder::LevelKey OutputFolder::SameNameKey(NameForm) {
  return [](std::string_view level, std::string&) { return level; };
}

}  // namespace btdx::platform
