// Serves a tree through libfuse 3's low-level interface: nodes are the
// tree's own, replies are read-only, and requests are answered by a pool of
// threads so that several readers are served side by side.
#define FUSE_USE_VERSION 312  // libfuse 3.12: the loop's configuration object
#include "platform/trees/mounted_tree.h"

#include <fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/system/system_calls-posix.h"
#include "platform/trees/passed_files-posix.h"
#include "platform/trees/request_wait-posix.h"
#include "platform/trees/write_folder.h"

namespace btdx::platform {
namespace {

// The tree never changes while it is mounted: the kernel may keep what it
// learns for as long as it likes.
constexpr double kKeepSeconds = 24 * 60 * 60;

// What every handler shares: the tree, how the threads that serve it wait
// for the kernel's requests, and the files the kernel is handed.
struct Connection {
  MountedTree& tree;
  RequestWait wait;
  PassedFiles passed;
};

Connection& ConnectionOf(fuse_req_t request) { return *static_cast<Connection*>(fuse_req_userdata(request)); }

MountedTree& TreeOf(fuse_req_t request) { return ConnectionOf(request).tree; }

// A tree that takes edits may change under what the kernel keeps, but
// only through the kernel, which forgets what each change touches: a
// second is enough against anything else.
constexpr double kWritableKeepSeconds = 1;

// A folder's listing is read in pieces of its block size: the C library
// asks for at least that much at a time, so that a folder of a thousand
// names comes in one request, not four.
constexpr blksize_t kListingBytes = 128 << 10;

struct stat StatOf(const NodeAttributes& attributes, bool writable) {
  struct stat st {};
  st.st_ino = attributes.node;
  st.st_mode = attributes.folder ? (S_IFDIR | (writable ? 0755 : 0555)) : (S_IFREG | (writable ? 0644 : 0444));
  st.st_nlink = attributes.folder ? 2 : 1;
  st.st_size = static_cast<off_t>(attributes.size);
  st.st_blksize = attributes.folder ? kListingBytes : 4096;
  st.st_blocks = static_cast<blkcnt_t>((attributes.size + 511) / 512);
  st.st_uid = attributes.stamp.owner;
  st.st_gid = attributes.stamp.group;
  st.st_mtim.tv_sec = attributes.stamp.modifiedSeconds;
  st.st_mtim.tv_nsec = attributes.stamp.modifiedNanoseconds;
  st.st_atim = st.st_mtim;
  st.st_ctim = st.st_mtim;
  return st;
}

double KeepSecondsOf(const MountedTree& tree) { return tree.Writable() ? kWritableKeepSeconds : kKeepSeconds; }

void ReplyEntry(fuse_req_t request, const std::optional<NodeAttributes>& found) {
  if (!found) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const MountedTree& tree = TreeOf(request);
  fuse_entry_param entry{};
  entry.ino = found->node;
  entry.attr = StatOf(*found, tree.Writable());
  entry.attr_timeout = KeepSecondsOf(tree);
  entry.entry_timeout = KeepSecondsOf(tree);
  fuse_reply_entry(request, &entry);
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  ReplyEntry(request, TreeOf(request).Child(parent, name));
}

void GetAttributes(fuse_req_t request, fuse_ino_t node, fuse_file_info*) {
  const std::optional<NodeAttributes> found = TreeOf(request).Attributes(node);
  if (!found) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const struct stat st = StatOf(*found, TreeOf(request).Writable());
  fuse_reply_attr(request, &st, KeepSecondsOf(TreeOf(request)));
}

int ErrorOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone: return 0;
    case Refusal::kReadOnly: return EROFS;
    case Refusal::kNotFound: return ENOENT;
    case Refusal::kExists: return EEXIST;
    case Refusal::kNotAFolder: return ENOTDIR;
    case Refusal::kIsAFolder: return EISDIR;
    case Refusal::kNotEmpty: return ENOTEMPTY;
    case Refusal::kNoSpace: return ENOSPC;
    case Refusal::kLink: return ELOOP;
    case Refusal::kCrossing: return EXDEV;
    case Refusal::kInvalid: return EINVAL;
    case Refusal::kIo: return EIO;
  }
  return EIO;
}

// After the reply to an open: one that found nobody waiting (the program
// gave up) was never the kernel's, and nothing will release it.
void Opened(PassedFiles& passed, fuse_ino_t node, const fuse_file_info& info, int sent) {
  PassedFiles::Replied();
  if (sent == -ENOENT) passed.Release(node, info.fh);
}

// How an open of a tree that takes edits is served, in its handle; false
// when the node cannot be opened now. The thread's next reply is the open's.
bool ChooseWay(fuse_req_t request, fuse_ino_t node, fuse_file_info& info) {
  Connection& connection = ConnectionOf(request);
  const std::shared_ptr<WrittenFile> written = connection.tree.WrittenFileOf(node);
  const std::optional<PassedFiles::Opening> opening =
      connection.passed.Choose(node, info.flags & O_ACCMODE, written ? written->SystemDescriptor() : -1);
  if (!opening) return false;
  info.fh = static_cast<uint64_t>(opening->way);
  info.direct_io = opening->way == PassedFiles::Way::kAround;
  info.keep_cache = opening->keepCache;
  return true;
}

void Open(fuse_req_t request, fuse_ino_t node, fuse_file_info* info) {
  MountedTree& tree = TreeOf(request);
  const std::optional<NodeAttributes> found = tree.Attributes(node);
  if (!found) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  if (found->folder) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  if (!tree.Writable()) {
    // The bytes never change: what the kernel holds stays good.
    info->keep_cache = 1;
    fuse_reply_open(request, info);
    return;
  }
  if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
    const Refusal refusal = tree.OpenForWriting(node, (info->flags & O_TRUNC) != 0);
    if (refusal != Refusal::kNone) {
      fuse_reply_err(request, ErrorOf(refusal));
      return;
    }
  }
  // Else the bytes change only through the kernel, which keeps its copy in
  // step, or is told to forget it.
  if (!ChooseWay(request, node, *info)) {
    fuse_reply_err(request, EBUSY);
    return;
  }
  PassedFiles& passed = ConnectionOf(request).passed;
  Opened(passed, node, *info, fuse_reply_open(request, info));
}

void Release(fuse_req_t request, fuse_ino_t node, fuse_file_info* info) {
  ConnectionOf(request).passed.Release(node, info->fh);
  fuse_reply_err(request, 0);
}

// The parts go to the kernel as they are, without gathering them first.
void Read(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset, fuse_file_info*) {
  const bool read = TreeOf(request).Read(node, static_cast<uint64_t>(offset), size, [&](auto parts) {
    std::vector<iovec> pieces;
    pieces.reserve(parts.size());
    // The kernel only reads from them: iovec has no const form.
    for (const std::span<const char> part : parts) pieces.push_back({const_cast<char*>(part.data()), part.size()});
    fuse_reply_iov(request, pieces.data(), static_cast<int>(pieces.size()));
  });
  if (!read) fuse_reply_err(request, EIO);
}

void OpenFolder(fuse_req_t request, fuse_ino_t node, fuse_file_info* info) {
  const std::optional<NodeAttributes> found = TreeOf(request).Attributes(node);
  if (!found) {
    fuse_reply_err(request, ENOENT);
  } else if (!found->folder) {
    fuse_reply_err(request, ENOTDIR);
  } else {
    info->keep_cache = 1;
    // Not cache_readdir: the kernel would copy the first listing of every
    // folder into its cache, which makes a walk over a fresh mount a third
    // slower than answering each listing again.
    fuse_reply_open(request, info);
  }
}

// Offsets of a listing: 1 and 2 follow "." and "..", n + 3 follows the
// folder's n-th child.
void ReadFolder(fuse_req_t request, fuse_ino_t node, size_t size, off_t offset, fuse_file_info*) {
  // Each thread keeps its buffer: a listing's piece is as large as the
  // memory allocator hands out straight from the system, page by page.
  thread_local std::vector<char> kept;
  if (kept.size() < size) kept.resize(size);
  char* const buffer = kept.data();
  size_t used = 0;
  // A listing gives each child's node and kind; its other attributes come with a lookup.
  struct stat st {};
  const auto add = [&](const char* name, uint64_t child, bool folder, off_t next) {
    st.st_ino = child;
    st.st_mode = folder ? S_IFDIR : S_IFREG;
    const size_t needed = fuse_add_direntry(request, buffer + used, size - used, name, &st, next);
    if (needed > size - used) return false;
    used += needed;
    return true;
  };
  if ((offset < 1 && !add(".", node, true, 1)) || (offset < 2 && !add("..", node, true, 2))) {
    fuse_reply_buf(request, buffer, used);
    return;
  }
  const uint64_t first = offset < 2 ? 0 : static_cast<uint64_t>(offset - 2);
  uint64_t next = first + 3;
  std::string name;
  const bool listed = TreeOf(request).List(node, first, [&](std::string_view level, const MountedTree::Listed& child) {
    name.assign(level);
    return add(name.c_str(), child.node, child.folder, static_cast<off_t>(next++));
  });
  if (!listed) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  fuse_reply_buf(request, buffer, used);
}

// One attribute, a file's origin: its size when asked with no room, else
// its bytes (without an ending NUL, as attributes are).
void GetAttribute(fuse_req_t request, fuse_ino_t node, const char* name, size_t size) {
  const std::optional<std::string> origin =
      name == kOriginAttribute ? TreeOf(request).Origin(node) : std::nullopt;
  if (!origin) {
    fuse_reply_err(request, ENODATA);
  } else if (size == 0) {
    fuse_reply_xattr(request, origin->size());
  } else if (size < origin->size()) {
    fuse_reply_err(request, ERANGE);
  } else {
    fuse_reply_buf(request, origin->data(), origin->size());
  }
}

// The names of a node's attributes, each ending with a NUL.
void ListAttributes(fuse_req_t request, fuse_ino_t node, size_t size) {
  std::string names;
  if (TreeOf(request).Origin(node)) names.append(kOriginAttribute).push_back('\0');
  if (size == 0) {
    fuse_reply_xattr(request, names.size());
  } else if (size < names.size()) {
    fuse_reply_err(request, ERANGE);
  } else {
    fuse_reply_buf(request, names.data(), names.size());
  }
}

void FileSystemFigures(fuse_req_t request, fuse_ino_t) {
  struct statvfs figures {};
  figures.f_bsize = 4096;
  figures.f_frsize = 4096;
  figures.f_namemax = 255;
  figures.f_flag = TreeOf(request).Writable() ? 0 : ST_RDONLY;
  fuse_reply_statfs(request, &figures);
}

// Changes of the tree: a tree that takes none refuses each as EROFS.
void ReplyMade(fuse_req_t request, Refusal refusal, const NodeAttributes& made) {
  if (refusal != Refusal::kNone) {
    fuse_reply_err(request, ErrorOf(refusal));
    return;
  }
  ReplyEntry(request, made);
}

void SetAttributes(fuse_req_t request, fuse_ino_t node, struct stat* wanted, int which, fuse_file_info*) {
  MountedTree& tree = TreeOf(request);
  if (!tree.Writable()) {
    fuse_reply_err(request, EROFS);
    return;
  }
  // Only the size is kept: modes, owners and times are the tree's own.
  if ((which & FUSE_SET_ATTR_SIZE) != 0) {
    const Refusal refusal = tree.Resize(node, static_cast<uint64_t>(wanted->st_size));
    if (refusal != Refusal::kNone) {
      fuse_reply_err(request, ErrorOf(refusal));
      return;
    }
  }
  GetAttributes(request, node, nullptr);
}

void MakeNode(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  if (!S_ISREG(mode)) {
    fuse_reply_err(request, TreeOf(request).Writable() ? EPERM : EROFS);
    return;
  }
  NodeAttributes made;
  const Refusal refusal = TreeOf(request).MakeFile(parent, name, made);
  ReplyMade(request, refusal, made);
}

void MakeFolder(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t) {
  NodeAttributes made;
  const Refusal refusal = TreeOf(request).MakeFolder(parent, name, made);
  ReplyMade(request, refusal, made);
}

void RemoveFile(fuse_req_t request, fuse_ino_t parent, const char* name) {
  fuse_reply_err(request, ErrorOf(TreeOf(request).RemoveFile(parent, name)));
}

void RemoveFolder(fuse_req_t request, fuse_ino_t parent, const char* name) {
  fuse_reply_err(request, ErrorOf(TreeOf(request).RemoveFolder(parent, name)));
}

void Rename(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
            unsigned int flags) {
  MountedTree& tree = TreeOf(request);
  if (!tree.Writable()) {
    fuse_reply_err(request, EROFS);
    return;
  }
  if ((flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) != 0) {
    fuse_reply_err(request, EINVAL);
    return;
  }
  fuse_reply_err(request, ErrorOf(tree.Rename(parent, name, newParent, newName, (flags & RENAME_NOREPLACE) != 0)));
}

// Links of either kind are not kept: nothing in an archive stands for them.
void RefuseLink(fuse_req_t request, const char*, fuse_ino_t, const char*) {
  fuse_reply_err(request, TreeOf(request).Writable() ? EPERM : EROFS);
}
void RefuseHardLink(fuse_req_t request, fuse_ino_t, fuse_ino_t, const char*) {
  fuse_reply_err(request, TreeOf(request).Writable() ? EPERM : EROFS);
}

// The bytes of a write request, as the library received them: in its
// memory, or waiting in a pipe, from which they could be spliced into the
// file without a copy through this process.

// One buffer of `size` bytes in memory, as FUSE_BUFVEC_INIT makes it: that
// macro is a C compound literal, which C++ does not have.
fuse_bufvec OneBuffer(size_t size) {
  fuse_bufvec vector{};
  vector.count = 1;
  vector.buf[0].size = size;
  vector.buf[0].flags = static_cast<fuse_buf_flags>(0);
  vector.buf[0].mem = nullptr;
  vector.buf[0].fd = -1;
  vector.buf[0].pos = 0;
  return vector;
}

class RequestBytes final : public IncomingBytes {
 public:
  explicit RequestBytes(fuse_bufvec& bytes) : bytes_(bytes), size_(fuse_buf_size(&bytes)) {}
  size_t size() const override { return size_; }

  btdx::Status PutInto(int descriptor, uint64_t offset) override {
    fuse_bufvec into = OneBuffer(size_);
    into.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    into.buf[0].fd = descriptor;
    into.buf[0].pos = static_cast<off_t>(offset);
    return Copy(into);
  }

  btdx::Status CopyInto(std::span<char> buffer) override {
    fuse_bufvec into = OneBuffer(buffer.size());
    into.buf[0].mem = buffer.data();
    return Copy(into);
  }

  // Takes in what is left, so that nothing of a refused write stays in
  // the pipe to be read as the next request.
  void Drain() {
    char scrap[65536];
    while (taken_ < size_) {
      fuse_bufvec into = OneBuffer(std::min(sizeof scrap, size_ - taken_));
      into.buf[0].mem = scrap;
      const ssize_t got = fuse_buf_copy(&into, &bytes_, static_cast<fuse_buf_copy_flags>(0));
      if (got <= 0) return;
      taken_ += static_cast<size_t>(got);
    }
  }

 private:
  // The library moves on both sides by what each call copied: a call after
  // a short one goes on from there, and tells why it stopped.
  btdx::Status Copy(fuse_bufvec& into) {
    size_t done = 0;
    while (done < into.buf[0].size) {
      const ssize_t got = fuse_buf_copy(&into, &bytes_, static_cast<fuse_buf_copy_flags>(0));
      if (got < 0) return FailureOf(static_cast<int>(-got));
      if (got == 0) return btdx::Error::Io("a write ended early");
      done += static_cast<size_t>(got);
      taken_ += static_cast<size_t>(got);
    }
    return btdx::Ok();
  }

  fuse_bufvec& bytes_;
  size_t size_;
  size_t taken_ = 0;
};

// Every write comes here, its bytes in memory or in a pipe, whichever way
// the library received the request.
void WriteBuffer(fuse_req_t request, fuse_ino_t node, fuse_bufvec* bytes, off_t offset, fuse_file_info*) {
  RequestBytes incoming(*bytes);
  const Refusal refusal = TreeOf(request).WriteFrom(node, static_cast<uint64_t>(offset), incoming);
  if (refusal != Refusal::kNone) {
    incoming.Drain();
    fuse_reply_err(request, ErrorOf(refusal));
    return;
  }
  fuse_reply_write(request, incoming.size());
}

void Create(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* info) {
  MountedTree& tree = TreeOf(request);
  if (!tree.Writable()) {
    fuse_reply_err(request, EROFS);
    return;
  }
  if (!S_ISREG(mode)) {
    fuse_reply_err(request, EPERM);
    return;
  }
  NodeAttributes made;
  const Refusal refusal = tree.MakeFile(parent, name, made);
  if (refusal != Refusal::kNone) {
    fuse_reply_err(request, ErrorOf(refusal));
    return;
  }
  fuse_entry_param entry{};
  entry.ino = made.node;
  entry.attr = StatOf(made, true);
  entry.attr_timeout = kWritableKeepSeconds;
  entry.entry_timeout = kWritableKeepSeconds;
  if (!ChooseWay(request, made.node, *info)) {
    fuse_reply_err(request, EBUSY);
    return;
  }
  PassedFiles& passed = ConnectionOf(request).passed;
  Opened(passed, made.node, *info, fuse_reply_create(request, &entry, info));
}

void SyncFile(fuse_req_t request, fuse_ino_t node, int, fuse_file_info*) {
  fuse_reply_err(request, ErrorOf(TreeOf(request).Sync(node)));
}

void RefuseSetAttribute(fuse_req_t request, fuse_ino_t, const char*, const char*, size_t, int) {
  fuse_reply_err(request, TreeOf(request).Writable() ? ENOTSUP : EROFS);
}
void RefuseRemoveAttribute(fuse_req_t request, fuse_ino_t, const char*) {
  fuse_reply_err(request, TreeOf(request).Writable() ? ENOTSUP : EROFS);
}

// Writes come in pieces of up to 1 MiB rather than 128 KiB, each program's
// write as it comes (not gathered in the kernel's cache, which would tell a
// full disk only when the file is closed). Their bytes are read with the
// request (ReadRequest below splices nothing), not spliced through a pipe:
// the kernel copies a program's own buffer into a pipe as much as into this
// process, and splicing costs two more calls a request and holds a piece to
// 512 KiB.
void Start(void* shared, fuse_conn_info* connection) {
  if (!static_cast<Connection*>(shared)->tree.Writable()) return;
  connection->max_write = 1 << 20;
}

// The library reads each request and sends each reply through these, with
// the session's shared part: the threads wait as RequestWait says, and
// PassedFiles sees the start and the opens.
ssize_t ReadRequest(int descriptor, void* buffer, size_t size, void* shared) {
  Connection& connection = *static_cast<Connection*>(shared);
  const ssize_t got = connection.wait.Read(descriptor, buffer, size);
  if (got > 0) connection.passed.Note(std::span(static_cast<const char*>(buffer), static_cast<size_t>(got)));
  return got;
}

ssize_t SendReply(int descriptor, iovec* parts, int count, void* shared) {
  return static_cast<Connection*>(shared)->passed.Send(descriptor, parts, count);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = Start;
  ops.lookup = Lookup;
  ops.getattr = GetAttributes;
  ops.open = Open;
  ops.release = Release;
  ops.read = Read;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolder;
  ops.statfs = FileSystemFigures;
  ops.getxattr = GetAttribute;
  ops.listxattr = ListAttributes;
  ops.setxattr = RefuseSetAttribute;
  ops.removexattr = RefuseRemoveAttribute;
  ops.setattr = SetAttributes;
  ops.mknod = MakeNode;
  ops.mkdir = MakeFolder;
  ops.unlink = RemoveFile;
  ops.rmdir = RemoveFolder;
  ops.symlink = RefuseLink;
  ops.rename = Rename;
  ops.link = RefuseHardLink;
  ops.write_buf = WriteBuffer;
  ops.create = Create;
  ops.fsync = SyncFile;
  return ops;
}

// Commas and backslashes end or escape an option's value.
std::string OptionValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

struct SessionEnd {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};
using Session = std::unique_ptr<fuse_session, SessionEnd>;

struct ArgumentsEnd {
  void operator()(fuse_args* arguments) const { fuse_opt_free_args(arguments); }
};

struct LoopConfigEnd {
  void operator()(fuse_loop_config* config) const { fuse_loop_cfg_destroy(config); }
};

// Which file system a folder is on, and which node of it: a folder that
// something is mounted on shows the top of what is mounted instead.
struct Place {
  dev_t device = 0;
  ino_t node = 0;
  bool operator==(const Place&) const = default;
};

std::optional<Place> PlaceOf(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return Place{st.st_dev, st.st_ino};
}

// Unmounts when it goes, whichever way Serve ends after mounting. The
// library says nothing of whether unmounting worked: the folder shows
// whether it is itself again.
class Mounted {
 public:
  Mounted(fuse_session* session, std::filesystem::path folder, const Place& before)
      : session_(session), folder_(std::move(folder)), before_(before) {}
  ~Mounted() { static_cast<void>(Unmount()); }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  // Whether the folder is no longer mounted.
  bool Unmount() {
    if (session_ != nullptr) fuse_session_unmount(std::exchange(session_, nullptr));
    return PlaceOf(folder_) == before_;
  }

 private:
  fuse_session* session_;
  std::filesystem::path folder_;
  Place before_;
};

class SignalHandlers {
 public:
  explicit SignalHandlers(fuse_session* session) : set_(fuse_set_signal_handlers(session) == 0), session_(session) {}
  ~SignalHandlers() {
    if (set_) fuse_remove_signal_handlers(session_);
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
  bool set() const { return set_; }

 private:
  bool set_;
  fuse_session* session_;
};

// Threads keep the signals blocked that the thread starting them blocks:
// those that `serving` starts block them all, as the library's own do, so
// that SIGINT, SIGTERM and SIGHUP reach the thread that waits for them and
// ends the loop, never one that would only note them.
void StartServing(const ServeSettings& settings) {
  if (!settings.serving) return;
  sigset_t all{};
  sigset_t before{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  settings.serving();
}

}  // namespace

std::optional<Stamp> StampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec), st.st_uid, st.st_gid};
}

btdx::Status MountingAvailable() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return btdx::Error::Unsupported("/dev/fuse is missing or cannot be opened");
  }
  return btdx::Ok();
}

bool MountingBuiltIn() { return true; }

MountState MountStateOf(const std::filesystem::path& path) {
  const std::optional<Place> folder = PlaceOf(path);
  if (!folder) return errno == ENOTCONN ? MountState::kDisconnected : MountState::kNone;
  const std::optional<Place> parent = PlaceOf(path / "..");
  if (!parent) return MountState::kNone;
  // The top of the system is its own parent.
  const bool top = folder->device != parent->device || folder == parent;
  return top ? MountState::kMounted : MountState::kNone;
}

btdx::Result<Served> Serve(MountedTree& tree, const ServeSettings& settings) {
  // The library works from "/" once the tree is mounted, in the foreground
  // too, and unmounts by the name it mounted: a relative one would name
  // another folder by then.
  std::error_code error;
  const std::filesystem::path mountPoint = std::filesystem::canonical(settings.mountPoint, error);
  const std::optional<Place> before = error ? std::nullopt : PlaceOf(mountPoint);
  if (!before) return btdx::Error::Io("cannot find the folder");
  // Going to the background forks, and a fork keeps no thread but its own.
  if (settings.foreground) StartServing(settings);
  std::vector<std::string> words = {"btdx", "-o", std::string(tree.Writable() ? "rw" : "ro") + ",default_permissions,subtype=btdx,fsname=" + OptionValue(settings.source)};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args arguments = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const std::unique_ptr<fuse_args, ArgumentsEnd> argumentsEnd(&arguments);
  const fuse_lowlevel_ops ops = Operations();
  Connection connection{tree, {}, PassedFiles(tree.Writable())};
  const Session session(fuse_session_new(&arguments, &ops, sizeof ops, &connection));
  if (!session) return btdx::Error::Io("cannot start a file system session");
  if (fuse_session_mount(session.get(), mountPoint.c_str()) != 0) {
    return btdx::Error::Io("cannot mount at " + settings.mountPoint.string());
  }
  // The library goes on reading the device it mounted, through these; if
  // it cannot take them, it reads as it would have, only waking slower.
  static constexpr fuse_custom_io kReading{SendReply, ReadRequest, nullptr, nullptr};
  static_cast<void>(fuse_session_custom_io(session.get(), &kReading, fuse_session_fd(session.get())));
  connection.passed.SetDevice(fuse_session_fd(session.get()));
  Mounted mounted(session.get(), mountPoint, *before);
  // Before anyone is told: an interruption from then on unmounts.
  const SignalHandlers handlers(session.get());
  if (!handlers.set()) return btdx::Error::Io("cannot watch for interruptions");
  if (settings.mounted) settings.mounted();
  // In the background the process's standard streams go to /dev/null and
  // its parent returns; threads start only after this.
  if (fuse_daemonize(settings.foreground ? 1 : 0) != 0) return btdx::Error::Io("cannot go to the background");
  if (!settings.foreground) StartServing(settings);
  const std::unique_ptr<fuse_loop_config, LoopConfigEnd> config(fuse_loop_cfg_create());
  if (!config) return btdx::Error::NoMemory("out of memory");
  fuse_loop_cfg_set_clone_fd(config.get(), 0);
  fuse_session_loop_mt(session.get(), config.get());
  if (!mounted.Unmount()) return Served{btdx::Error::Io("still mounted, and nothing serves it any more")};
  return Served{};
}

}  // namespace btdx::platform
