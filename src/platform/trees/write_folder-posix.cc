// The write folder on POSIX systems: one descriptor of DIR and one of
// DIR/files, from which every path is opened level by level with
// O_NOFOLLOW, and an flock on DIR/lock that lasts as long as the folder
// is open (a mount that goes to the background keeps it: the lock belongs
// to the open file, which the background process holds).
#include "platform/trees/write_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/system_calls-posix.h"

namespace btdx::platform {
namespace {

btdx::Error FailureAt(std::string_view path, int error) {
  if (error == ELOOP) return btdx::Error::LinkInTheWay(std::string(path) + ": a link, never followed");
  if (error == ENOENT) return btdx::Error::NotFound(std::string(path) + ": " + ReasonOf(error));
  if (error == EEXIST || error == ENOTEMPTY) return btdx::Error::Exists(std::string(path) + ": " + ReasonOf(error));
  if (error == ENOTDIR) return btdx::Error::NotAFolder(std::string(path) + ": " + ReasonOf(error));
  return FailureOf(error).Within(std::string(path));
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The levels of a path; none for the top.
std::vector<std::string> LevelsOf(std::string_view path) {
  std::vector<std::string> levels;
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at) levels.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return levels;
}

// The folder that holds the last level of a path, opened without following
// a link, and that last level.
struct Parent {
  Descriptor folder;
  std::string name;  // empty for the top
};

class SystemWrittenFile final : public WrittenFile {
 public:
  explicit SystemWrittenFile(Descriptor fd) : fd_(std::move(fd)) {}
  btdx::Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override {
    const int64_t got = ReadFileAt(fd_.get(), buffer, offset);
    if (got < 0) return FailureOf(errno);
    return static_cast<size_t>(got);
  }
  btdx::Status WriteAt(uint64_t offset, std::span<const char> bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return FailureOf(errno);
      }
      done += static_cast<size_t>(wrote);
    }
    return btdx::Ok();
  }
  // The bytes go from the system straight into the file.
  btdx::Status WriteFrom(uint64_t offset, IncomingBytes& bytes) override { return bytes.PutInto(fd_.get(), offset); }
  int SystemDescriptor() const override { return fd_.get(); }
  btdx::Status Resize(uint64_t size) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return FailureOf(errno);
    return btdx::Ok();
  }
  btdx::Status Sync() override {
    if (::fsync(fd_.get()) != 0) return FailureOf(errno);
    return btdx::Ok();
  }

 private:
  Descriptor fd_;
};

class SystemWriteFolder final : public WriteFolder {
 public:
  SystemWriteFolder(Descriptor dir, Descriptor files, Descriptor work, Descriptor lock)
      : dir_(std::move(dir)), files_(std::move(files)), work_(std::move(work)), lock_(std::move(lock)) {}

  std::optional<WrittenStat> Stat(std::string_view path) const override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return std::nullopt;
    struct stat st {};
    const int at = parent->folder.get();
    if (parent->name.empty() ? ::fstat(at, &st) != 0
                             : ::fstatat(at, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
    return WrittenStat{S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size),
                       st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  }

  btdx::Status List(std::string_view path,
                    const std::function<void(std::string_view, bool)>& take) const override {
    Result<Descriptor> folder = OpenFolder(path);
    if (!folder) return folder.error();
    const int fd = ::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailureAt(path, errno);
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      return FailureAt(path, errno);
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) take(name, S_ISDIR(st.st_mode));
    }
    ::closedir(listing);
    return btdx::Ok();
  }

  btdx::Status MakeFolders(std::string_view path) override {
    Descriptor at(::openat(files_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return FailureAt(path, errno);
    for (const std::string& level : LevelsOf(path)) {
      if (::mkdirat(at.get(), level.c_str(), 0755) != 0 && errno != EEXIST) return FailureAt(path, errno);
      Descriptor next(::openat(at.get(), level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return FailureAt(path, errno == ENOTDIR ? ELOOP : errno);
      at = std::move(next);
    }
    return btdx::Ok();
  }

  btdx::Status MakeFile(std::string_view path) override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return parent.error();
    const int fd = ::openat(parent->folder.get(), parent->name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return FailureAt(path, errno);
    ::close(fd);
    return btdx::Ok();
  }

  btdx::Result<std::unique_ptr<WrittenFile>> OpenFile(std::string_view path) override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return parent.error();
    Descriptor fd(::openat(parent->folder.get(), parent->name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return FailureAt(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return btdx::Error::Io(std::string(path) + ": not a file");
    return std::unique_ptr<WrittenFile>(std::make_unique<SystemWrittenFile>(std::move(fd)));
  }

  btdx::Status PlaceFile(std::string_view path,
                         const std::function<btdx::Status(WrittenFile&)>& fill) override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return parent.error();
    const std::string work = std::to_string(::getpid()) + "." + std::to_string(next_++);
    Descriptor fd(::openat(work_.get(), work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return FailureAt(work, errno);
    SystemWrittenFile file(std::move(fd));
    btdx::Status filled = fill(file);
    if (filled) filled = file.Sync();
    if (filled && ::renameat(work_.get(), work.c_str(), parent->folder.get(), parent->name.c_str()) != 0) {
      filled = FailureAt(path, errno);
    }
    if (!filled) ::unlinkat(work_.get(), work.c_str(), 0);
    return filled;
  }

  btdx::Status RemoveFile(std::string_view path) override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return parent.error();
    if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) != 0) return FailureAt(path, errno);
    return btdx::Ok();
  }

  btdx::Status RemoveFolder(std::string_view path) override {
    Result<Parent> parent = ParentOf(path);
    if (!parent) return parent.error();
    if (::unlinkat(parent->folder.get(), parent->name.c_str(), AT_REMOVEDIR) != 0) return FailureAt(path, errno);
    return btdx::Ok();
  }

  btdx::Status Rename(std::string_view from, std::string_view to) override {
    Result<Parent> source = ParentOf(from);
    if (!source) return source.error();
    Result<Parent> target = ParentOf(to);
    if (!target) return target.error();
    if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0) {
      return FailureAt(to, errno);
    }
    return btdx::Ok();
  }

  btdx::Result<std::string> ReadRecord(std::string_view name) const override {
    Descriptor fd(::openat(dir_.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ENOENT) return std::string();
      return FailureAt(name, errno);
    }
    std::string text;
    char buffer[65536];
    for (uint64_t at = 0;;) {
      const int64_t got = ReadFileAt(fd.get(), buffer, at);
      if (got < 0) return FailureAt(name, errno);
      if (got == 0) break;
      text.append(buffer, static_cast<size_t>(got));
      at += static_cast<uint64_t>(got);
    }
    return text;
  }

  btdx::Status AppendRecord(std::string_view name, std::string_view line) override {
    Descriptor fd(::openat(dir_.get(), std::string(name).c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return FailureAt(name, errno);
    const std::string text = std::string(line) + "\n";
    // One write, so that a crash leaves the line whole or not there at all.
    const ssize_t wrote = ::write(fd.get(), text.data(), text.size());
    if (wrote < 0) return FailureAt(name, errno);
    if (static_cast<size_t>(wrote) != text.size()) return btdx::Error::NoSpace(std::string(name) + ": cut short");
    if (::fdatasync(fd.get()) != 0) return FailureAt(name, errno);
    return btdx::Ok();
  }

  btdx::Status WriteRecord(std::string_view name, std::string_view text) override {
    const std::string work = std::string(name);
    Descriptor fd(::openat(work_.get(), work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return FailureAt(name, errno);
    SystemWrittenFile file(std::move(fd));
    btdx::Status written = file.WriteAt(0, text);
    if (written) written = file.Sync();
    if (written && ::renameat(work_.get(), work.c_str(), dir_.get(), std::string(name).c_str()) != 0) {
      written = FailureAt(name, errno);
    }
    if (!written) ::unlinkat(work_.get(), work.c_str(), 0);
    return written;
  }

 private:
  btdx::Result<Descriptor> OpenFolder(std::string_view path) const {
    Descriptor at(::openat(files_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return FailureAt(path, errno);
    for (const std::string& level : LevelsOf(path)) {
      Descriptor next(::openat(at.get(), level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A link opened with O_PATH and O_NOFOLLOW is no folder.
      if (!next.valid()) return FailureAt(path, errno == ENOTDIR ? ELOOP : errno);
      at = std::move(next);
    }
    return at;
  }

  btdx::Result<Parent> ParentOf(std::string_view path) const {
    std::vector<std::string> levels = LevelsOf(path);
    std::string name;
    if (!levels.empty()) {
      name = std::move(levels.back());
      levels.pop_back();
    }
    std::string above;
    for (const std::string& level : levels) above += (above.empty() ? "" : "/") + level;
    Result<Descriptor> folder = OpenFolder(above);
    if (!folder) return folder.error();
    return Parent{std::move(folder).value(), std::move(name)};
  }

  Descriptor dir_;
  Descriptor files_;
  Descriptor work_;
  Descriptor lock_;
  std::atomic<uint64_t> next_{0};
};

// Takes the lock, or false with errno. A mount that was just unmounted
// holds it until its process has ended, which comes moments after
// fusermount3 -u returns: `fusermount3 -u MNT && btdx apply DIR` must not
// find it held, so a held lock is waited for a while before another mount
// is said to write here.
bool Locked(int lock) {
  constexpr auto kEnding = std::chrono::seconds(5);
  const auto until = std::chrono::steady_clock::now() + kEnding;
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

btdx::Result<std::unique_ptr<WriteFolder>> WriteFolder::Open(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return FailureAt(dir.string(), errno);
  Descriptor top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top.valid()) return FailureAt(dir.string(), errno == ENOTDIR ? ELOOP : errno);
  Descriptor lock(::openat(top.get(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!lock.valid()) return FailureAt(dir.string() + "/lock", errno);
  if (!Locked(lock.get())) {
    if (errno == EWOULDBLOCK) return btdx::Error::Exists("another mount writes to this folder");
    return FailureAt(dir.string() + "/lock", errno);
  }
  for (const char* part : {"files", "work"}) {
    if (::mkdirat(top.get(), part, 0755) != 0 && errno != EEXIST) return FailureAt(dir.string() + "/" + part, errno);
  }
  Descriptor files(::openat(top.get(), "files", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!files.valid()) return FailureAt(dir.string() + "/files", errno == ENOTDIR ? ELOOP : errno);
  Descriptor work(::openat(top.get(), "work", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!work.valid()) return FailureAt(dir.string() + "/work", errno == ENOTDIR ? ELOOP : errno);
  return std::unique_ptr<WriteFolder>(std::make_unique<SystemWriteFolder>(std::move(top), std::move(files),
                                                                          std::move(work), std::move(lock)));
}

}  // namespace btdx::platform
