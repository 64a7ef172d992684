#include "platform/trees/passed_files-posix.h"

#include <linux/fuse.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace btdx::platform {
namespace {

// What this system's protocol header is too old to name: the offer to
// pass files through (a bit of the start's second flags), the depth of
// file systems the kernel may stack below the mount, kept where that
// header has unused room, the flag of an open that is passed and the
// number of its file, kept where that header has padding.
constexpr uint32_t kPassThroughOffer = 1u << (37 - 32);
constexpr size_t kStackDepthAt = offsetof(fuse_init_out, unused);
constexpr uint32_t kOpenPassedThrough = 1u << 7;
// The mount then counts as stacked on one file system, the write folder's,
// which must itself sit on a disk (an overlay's files are not passed), and
// another file system may still be stacked on the mount.
constexpr uint32_t kStackDepth = 1;

struct BackingMap {
  int32_t descriptor;
  uint32_t flags;
  uint64_t padding;
};
constexpr unsigned long kBackingOpen = _IOW(FUSE_DEV_IOC_MAGIC, 1, BackingMap);
constexpr unsigned long kBackingClose = _IOW(FUSE_DEV_IOC_MAGIC, 2, uint32_t);

// The file an open of this thread is to be passed to, from Choose until
// its reply is sent.
thread_local std::optional<int32_t> pendingBacking;

template <typename T>
T Field(const void* bytes, size_t at) {
  T value;
  std::memcpy(&value, static_cast<const char*>(bytes) + at, sizeof value);
  return value;
}

template <typename T>
void SetField(void* bytes, size_t at, T value) {
  std::memcpy(static_cast<char*>(bytes) + at, &value, sizeof value);
}

// Sends `parts` with the reply's body replaced by `body`.
ssize_t SendChanged(int descriptor, const iovec* parts, std::span<char> body) {
  std::array<iovec, 2> changed = {parts[0], iovec{body.data(), body.size()}};
  return writev(descriptor, changed.data(), 2);
}

}  // namespace

void PassedFiles::Note(std::span<const char> request) {
  if (offerSeen_.load(std::memory_order_relaxed)) return;
  offerSeen_.store(true, std::memory_order_relaxed);
  constexpr size_t kHeader = sizeof(fuse_in_header);
  if (!wanted_ || request.size() < kHeader + offsetof(fuse_init_in, flags2) + sizeof(uint32_t)) return;
  if (Field<uint32_t>(request.data(), offsetof(fuse_in_header, opcode)) != FUSE_INIT) return;
  const uint32_t flags = Field<uint32_t>(request.data(), kHeader + offsetof(fuse_init_in, flags));
  const uint32_t flags2 = Field<uint32_t>(request.data(), kHeader + offsetof(fuse_init_in, flags2));
  if ((flags & FUSE_INIT_EXT) == 0 || (flags2 & kPassThroughOffer) == 0) return;
  offer_.store(Field<uint64_t>(request.data(), offsetof(fuse_in_header, unique)));
}

ssize_t PassedFiles::Send(int descriptor, iovec* parts, int count) {
  const bool reply = count == 2 && parts[0].iov_len == sizeof(fuse_out_header);
  const uint64_t offer = offer_.load(std::memory_order_relaxed);
  if (reply && offer != 0 && Field<uint64_t>(parts[0].iov_base, offsetof(fuse_out_header, unique)) == offer) {
    offer_.store(0);
    std::array<char, sizeof(fuse_init_out)> body{};
    if (Field<int32_t>(parts[0].iov_base, offsetof(fuse_out_header, error)) != 0 ||
        parts[1].iov_len != body.size()) {
      return writev(descriptor, parts, count);
    }
    std::memcpy(body.data(), parts[1].iov_base, body.size());
    SetField(body.data(), offsetof(fuse_init_out, flags2),
             Field<uint32_t>(body.data(), offsetof(fuse_init_out, flags2)) | kPassThroughOffer);
    SetField(body.data(), kStackDepthAt, kStackDepth);
    const ssize_t sent = SendChanged(descriptor, parts, body);
    if (sent >= 0) enabled_.store(true);
    return sent;
  }
  // An open's reply is its handle's open_out, alone or after the entry of
  // a file just made.
  if (reply && pendingBacking && parts[1].iov_len >= sizeof(fuse_open_out) && parts[1].iov_len <= 256 &&
      Field<int32_t>(parts[0].iov_base, offsetof(fuse_out_header, error)) == 0) {
    std::array<char, 256> body{};
    std::memcpy(body.data(), parts[1].iov_base, parts[1].iov_len);
    const size_t open = parts[1].iov_len - sizeof(fuse_open_out);
    SetField(body.data(), open + offsetof(fuse_open_out, open_flags),
             Field<uint32_t>(body.data(), open + offsetof(fuse_open_out, open_flags)) | kOpenPassedThrough);
    SetField(body.data(), open + offsetof(fuse_open_out, padding), *pendingBacking);
    pendingBacking.reset();
    return SendChanged(descriptor, parts, std::span(body.data(), parts[1].iov_len));
  }
  return writev(descriptor, parts, count);
}

void PassedFiles::Replied() { pendingBacking.reset(); }

std::optional<PassedFiles::Opening> PassedFiles::Choose(uint64_t node, int access, int file) {
  const std::lock_guard guard(lock_);
  Node& held = nodes_[node];
  const std::optional<Opening> opening = ChooseLocked(held, access, file);
  if (held.cached == 0 && held.passed == 0 && !held.passedSinceCached) nodes_.erase(node);
  return opening;
}

std::optional<PassedFiles::Opening> PassedFiles::ChooseLocked(Node& node, int access, int file) {
  if (node.passed > 0) {
    struct stat st {};
    if (file < 0 || fstat(file, &st) != 0 || st.st_dev != node.device || st.st_ino != node.inode) return std::nullopt;
    ++node.passed;
    pendingBacking = node.backing;
    return Opening{Way::kPassed, false};
  }
  if (access != O_RDONLY && node.cached == 0 && file >= 0 && Pass(node, file)) {
    node.passed = 1;
    node.passedSinceCached = true;
    pendingBacking = node.backing;
    return Opening{Way::kPassed, false};
  }
  // A file opened only for writing cannot be mapped into memory, so its
  // writes may pass the kernel's cache: each comes straight from the
  // program's buffer, one copy instead of two on its way into the write
  // folder, and the kernel drops what it keeps of the bytes so written.
  if (access == O_WRONLY) return Opening{Way::kAround, true};
  const bool keep = !node.passedSinceCached;
  node.passedSinceCached = false;
  ++node.cached;
  return Opening{Way::kCached, keep};
}

bool PassedFiles::Pass(Node& node, int file) {
  if (!enabled_.load(std::memory_order_relaxed) || device_ < 0) return false;
  struct stat st {};
  if (fstat(file, &st) != 0) return false;
  BackingMap map{file, 0, 0};
  const int backing = ioctl(device_, kBackingOpen, &map);
  if (backing <= 0) {
    // Without the rights it is refused for every file alike.
    if (errno == EPERM) enabled_.store(false);
    return false;
  }
  node.backing = backing;
  node.device = st.st_dev;
  node.inode = st.st_ino;
  return true;
}

void PassedFiles::Release(uint64_t node, uint64_t way) {
  const std::lock_guard guard(lock_);
  const auto found = nodes_.find(node);
  if (found == nodes_.end()) return;
  Node& held = found->second;
  if (way == static_cast<uint64_t>(Way::kCached) && held.cached > 0) {
    --held.cached;
  } else if (way == static_cast<uint64_t>(Way::kPassed) && held.passed > 0 && --held.passed == 0) {
    uint32_t backing = static_cast<uint32_t>(held.backing);
    static_cast<void>(ioctl(device_, kBackingClose, &backing));
    held.backing = 0;
  }
  if (held.cached == 0 && held.passed == 0 && !held.passedSinceCached) nodes_.erase(found);
}

}  // namespace btdx::platform
