// Pages of the test process's own memory for laying out structures that the
// program reads from memory, with pages that can be made read-only or
// unreadable. Pages are released with the object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace btdx::testing {

size_t PageSize();

class MappedPages {
 public:
  // `size` bytes rounded up to whole pages, zero, readable and writable;
  // below 4 GiB when asked, so that 32-bit addresses reach them.
  explicit MappedPages(size_t size, bool below4GiB = true);
  ~MappedPages();
  MappedPages(MappedPages&& other) noexcept;
  MappedPages(const MappedPages&) = delete;
  MappedPages& operator=(const MappedPages&) = delete;
  MappedPages& operator=(MappedPages&&) = delete;

  uint8_t* Data() const { return data_; }
  uint64_t Address() const { return reinterpret_cast<uintptr_t>(data_); }
  size_t Size() const { return size_; }

  // Whole pages from `offset` (a multiple of the page size) on.
  void MakeReadOnly(size_t offset, size_t size);
  void MakeUnreadable(size_t offset, size_t size);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace btdx::testing
