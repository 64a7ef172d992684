// Files of the write folder that the kernel reads and writes itself.
//
// Told so when a session starts, the kernel takes a descriptor of a file
// for an open of a node and serves that open's reads and writes (and its
// mappings into memory) from the file, with no request to this process: a
// program writing through the mount then pays what writing into the write
// folder pays. The kernel allows it to a process with the administrator's
// rights alone; elsewhere every open is served as before.
//
// The kernel keeps one rule, which this follows: while any open of a node
// is passed to a file, every open of that node must be, to the same file,
// and none can be while the node has an open served through the kernel's
// cache. The library that speaks the protocol here predates passing files
// through, so the offer at the start and the replies to opens are changed
// on their way to the kernel (Note and Send).
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>

namespace btdx::platform {

class PassedFiles {
 public:
  // How an open is served, kept in its handle until it is released.
  enum class Way : uint64_t {
    kCached = 1,  // through the kernel's cache
    kAround = 2,  // past the kernel's cache, each write a request
    kPassed = 3,  // by the kernel, from the write folder's file
  };
  struct Opening {
    Way way = Way::kCached;
    // Whether what the kernel keeps of the node's bytes still holds: not
    // after the node was last passed to a file, whose writes it did not see.
    bool keepCache = true;
  };

  // `wanted`: whether to take the kernel's offer at all (a tree that takes
  // no writes has nothing to gain).
  explicit PassedFiles(bool wanted) : wanted_(wanted) {}

  // The descriptor of the session's device, once it is mounted.
  void SetDevice(int device) { device_ = device; }

  // Every request as it is read: the first is the kernel's offer.
  void Note(std::span<const char> request);
  // Sends a reply as writev(2) does, the reply to the offer taking it up
  // where it was made, and a reply to an open that this thread readied
  // with Choose passed to its file.
  ssize_t Send(int descriptor, iovec* parts, int count);

  // How to serve an open of `node` for `access` (O_RDONLY, O_WRONLY or
  // O_RDWR), `file` the descriptor of the write folder's file that holds
  // its bytes, or -1 when its bytes are a source's. Nothing when the node
  // is passed to another file and so cannot be opened now. The thread's
  // next reply must be that open's.
  std::optional<Opening> Choose(uint64_t node, int access, int file);
  // After the open's reply was sent or given up.
  static void Replied();
  // When an open that Choose served `way` ends.
  void Release(uint64_t node, uint64_t way);

 private:
  struct Node {
    int cached = 0;
    int passed = 0;
    int32_t backing = 0;  // the kernel's number for the file, while passed
    dev_t device = 0;
    ino_t inode = 0;
    bool passedSinceCached = false;
  };
  std::optional<Opening> ChooseLocked(Node& node, int access, int file);
  bool Pass(Node& node, int file);

  const bool wanted_;
  int device_ = -1;
  // The offer: the number of the request that made it, while unanswered.
  std::atomic<uint64_t> offer_{0};
  std::atomic<bool> offerSeen_{false};
  std::atomic<bool> enabled_{false};
  std::mutex lock_;
  std::map<uint64_t, Node> nodes_;
};

}  // namespace btdx::platform
