/*
 * Takes anonymous private pages from mmap, which come zeroed, and returns them with munmap; a
 * refused call to mmap or mprotect throws. A moved-from object holds null and size 0, so that only
 * one destructor unmaps the pages.
 */
#include "support/mapped_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace btdx::testing {
namespace {

void Protect(uint8_t* data, size_t offset, size_t size, int protection) {
  if (::mprotect(data + offset, size, protection) != 0) throw std::runtime_error("mprotect");
}

}  // namespace

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

MappedPages::MappedPages(size_t size, bool below4GiB) {
  const size_t page = PageSize();
  // With pages of 4096 bytes, 1 becomes 4096, 4096 stays and 4097 becomes 8192.
  size_ = (size + page - 1) / page * page;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  if (below4GiB) flags |= MAP_32BIT;
#endif
  void* data = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (data == MAP_FAILED) throw std::runtime_error("mmap");
  data_ = static_cast<uint8_t*>(data);
  // Checked on the address itself, since MAP_32BIT is not defined everywhere. The pages are
  // unmapped before the throw because a constructor that throws runs no destructor.
  if (below4GiB && Address() + size_ > (uint64_t{1} << 32)) {
    ::munmap(data_, size_);
    throw std::runtime_error("no pages below 4 GiB on this system");
  }
}

MappedPages::~MappedPages() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

MappedPages::MappedPages(MappedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

void MappedPages::MakeReadOnly(size_t offset, size_t size) {
  Protect(data_, offset, size, PROT_READ);
}

void MappedPages::MakeUnreadable(size_t offset, size_t size) {
  Protect(data_, offset, size, PROT_NONE);
}

}  // namespace btdx::testing
