// Creates 20,000 files of 4 KiB in 400 folders of 50, the way btdx extract
// does (a file without a name, its bytes, its link, its close), with the
// calls made one by one or submitted through io_uring, and prints the wall
// and processor seconds. Through io_uring a folder's 50 unnamed opens go in
// one submission, then each file's write, link and close, linked, in a
// second: the fewest submissions for the same calls.
//   file_calls calls|ring FOLDER THREADS
#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kFolders = 400;
constexpr int kFilesPerFolder = 50;
constexpr size_t kFileSize = 4096;
const std::array<char, kFileSize> kBytes{};

// Nothing here catches the exception, so a failed call ends the process before any time is
// printed; from a worker thread it goes through std::terminate.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string NameOf(int file) { return "f" + std::to_string(file); }

void WriteFolderByCalls(int folder) {
  for (int file = 0; file < kFilesPerFolder; ++file) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    Check(fd >= 0, "open");
    Check(::write(fd, kBytes.data(), kBytes.size()) == static_cast<ssize_t>(kBytes.size()), "write");
    // The empty source path with AT_EMPTY_PATH links the descriptor itself. linkat does not
    // replace an existing name, so FOLDER must not hold these files from an earlier run.
    Check(::linkat(fd, "", folder, NameOf(file).c_str(), AT_EMPTY_PATH) == 0, "link");
    ::close(fd);
  }
}

class Ring {
 public:
  // 200 entries hold the larger of the two batches, 3 * 50 = 150 requests, so Next finds a free
  // one as long as each batch is completed before the next is prepared.
  Ring() { Check(::io_uring_queue_init(4 * kFilesPerFolder, &ring_, 0) == 0, "io_uring"); }
  ~Ring() { ::io_uring_queue_exit(&ring_); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  io_uring_sqe* Next() { return ::io_uring_get_sqe(&ring_); }

  // Submits what was prepared and collects `count` results by user data.
  std::vector<int> Complete(unsigned count) {
    Check(::io_uring_submit_and_wait(&ring_, count) >= 0, "submit");
    std::vector<int> results(count);
    for (unsigned done = 0; done < count; ++done) {
      io_uring_cqe* entry;
      Check(::io_uring_wait_cqe(&ring_, &entry) == 0, "wait");
      // Completions can arrive in any order, so the user data, which must be below `count`, picks
      // the place. A negative result is an error number.
      results.at(entry->user_data) = entry->res;
      ::io_uring_cqe_seen(&ring_, entry);
    }
    return results;
  }

 private:
  io_uring ring_{};
};

void WriteFolderByRing(Ring& ring, int folder) {
  for (int file = 0; file < kFilesPerFolder; ++file) {
    io_uring_sqe* open = ring.Next();
    ::io_uring_prep_openat(open, folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    open->user_data = file;
  }
  const std::vector<int> fds = ring.Complete(kFilesPerFolder);
  std::vector<std::string> names;
  // The link requests point into these strings, so all names are in place before the first pointer
  // is taken: a vector still growing would move them.
  for (int file = 0; file < kFilesPerFolder; ++file) names.push_back(NameOf(file));
  for (int file = 0; file < kFilesPerFolder; ++file) {
    Check(fds[file] >= 0, "open");
    io_uring_sqe* write = ring.Next();
    ::io_uring_prep_write(write, fds[file], kBytes.data(), kBytes.size(), 0);
    // The flag holds back the next request until this one succeeds; a failure cancels the rest of
    // the chain. The close carries no flag, so each file's chain ends there.
    write->flags |= IOSQE_IO_LINK;
    write->user_data = 3 * file;
    io_uring_sqe* link = ring.Next();
    ::io_uring_prep_linkat(link, fds[file], "", folder, names[file].c_str(), AT_EMPTY_PATH);
    link->flags |= IOSQE_IO_LINK;
    // File 2 has results 6, 7 and 8; file 49 ends at 149, the last of the 150 places.
    link->user_data = 3 * file + 1;
    io_uring_sqe* close = ring.Next();
    ::io_uring_prep_close(close, fds[file]);
    close->user_data = 3 * file + 2;
  }
  const std::vector<int> results = ring.Complete(3 * kFilesPerFolder);
  Check(std::ranges::all_of(results, [](int result) { return result >= 0; }), "write, link or close");
}

// User and system time of all threads since the process began, so unlike the wall time it includes
// making the folders.
double ProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_calls calls|ring FOLDER THREADS\n");
    return 2;
  }
  const std::string_view way = argv[1];
  const std::string top = argv[2];
  const int threads = std::max(1, std::atoi(argv[3]));
  ::mkdir(top.c_str(), 0777);
  std::vector<int> folders;
  for (int i = 0; i < kFolders; ++i) {
    const std::string path = top + "/d" + std::to_string(i);
    ::mkdir(path.c_str(), 0777);
    folders.push_back(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Check(folders.back() >= 0, "folder");
  }
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  {
    // Leaving this block joins the threads, so the wall time is read after the last folder is
    // done.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        if (way == "ring") {
          Ring ring;
          // The atomic counter gives each folder to one worker; a worker stops at its first number
          // of 400 or more.
          for (int f; (f = next++) < kFolders;) WriteFolderByRing(ring, folders[f]);
        } else {
          for (int f; (f = next++) < kFolders;) WriteFolderByCalls(folders[f]);
        }
      });
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %.4f\n", wall, ProcessorSeconds());
  for (const int folder : folders) ::close(folder);
}
