// Reads an archive through libbtdx's C interface alone (btdx/btdx.h), the
// way a program that embeds the library does, and prints the wall seconds
// that the reading took (after opening) on standard output:
//
//   library_reads all ARCHIVE THREADS
//       every entry into the caller's buffers, each thread reusing one
//       buffer of the largest entry's size; the threads take the entries
//       in record order, one at a time, as extraction's workers do
//   library_reads whole ARCHIVE NAME
//       the entry at NAME (as `btdx cat` finds it) into one buffer
//   library_reads random ARCHIVE NAME CACHE_BYTES READS SIZE SEED [check]
//       READS reads of SIZE bytes at random offsets of the entry through a
//       reader of the given cache size; with `check`, each read is also
//       compared with the same bytes of a whole read made first (the whole
//       read's buffer then counts in the process's memory)
//
// A failed call prints its message and exits with 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "btdx/btdx.h"

namespace {

[[noreturn]] void Fail(const char* what, btdx_error* error) {
  std::fprintf(stderr, "library_reads: %s: %s\n", what, error != nullptr ? btdx_error_message(error, nullptr) : "?");
  btdx_error_free(error);
  std::exit(1);
}

void Check(btdx_status status, const char* what, btdx_error* error) {
  if (status != BTDX_OK) Fail(what, error);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

btdx_archive* Open(const char* path, const btdx_options* options = nullptr) {
  btdx_archive* archive = nullptr;
  btdx_error* error = nullptr;
  Check(btdx_archive_open(path, std::strlen(path), options, &archive, &error), "open", error);
  return archive;
}

uint32_t Find(const btdx_archive* archive, const char* name) {
  uint32_t position = 0;
  btdx_error* error = nullptr;
  Check(btdx_archive_find(archive, name, std::strlen(name), &position, &error), "find", error);
  return position;
}

btdx_entry EntryAt(const btdx_archive* archive, uint32_t position) {
  btdx_entry entry{};
  btdx_error* error = nullptr;
  Check(btdx_archive_entry(archive, position, &entry, &error), "entry", error);
  return entry;
}

// A buffer that the process has written once, so that the reads timed do
// not also time the system handing out fresh pages.
std::unique_ptr<char[]> Buffer(size_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
  std::memset(buffer.get(), 0, size);
  return buffer;
}

void ReadWhole(const btdx_archive* archive, uint32_t position, char* buffer, size_t capacity) {
  size_t length = 0;
  btdx_error* error = nullptr;
  Check(btdx_archive_read(archive, position, buffer, capacity, &length, &error), "read", error);
}

int All(const char* path, unsigned threads) {
  btdx_archive* archive = Open(path);
  uint32_t count = 0;
  btdx_error* error = nullptr;
  Check(btdx_archive_entry_count(archive, &count, &error), "count", error);
  size_t largest = 0;
  for (uint32_t position = 0; position < count; ++position) {
    largest = std::max<size_t>(largest, EntryAt(archive, position).size);
  }
  const auto start = std::chrono::steady_clock::now();
  std::atomic<uint32_t> next{0};
  std::atomic<uint64_t> bytes{0};
  auto work = [&] {
    const std::unique_ptr<char[]> buffer = Buffer(largest);
    uint64_t read = 0;
    for (uint32_t position = next++; position < count; position = next++) {
      size_t length = 0;
      btdx_error* failed = nullptr;
      Check(btdx_archive_read(archive, position, buffer.get(), largest, &length, &failed), "read", failed);
      read += length;
    }
    bytes += read;
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  const double seconds = SecondsSince(start);
  std::printf("%.6f %llu\n", seconds, static_cast<unsigned long long>(bytes.load()));
  btdx_archive_close(archive);
  return 0;
}

int Whole(const char* path, const char* name) {
  btdx_archive* archive = Open(path);
  const uint32_t position = Find(archive, name);
  const size_t size = EntryAt(archive, position).size;
  const std::unique_ptr<char[]> buffer = Buffer(size);
  const auto start = std::chrono::steady_clock::now();
  ReadWhole(archive, position, buffer.get(), size);
  std::printf("%.6f\n", SecondsSince(start));
  btdx_archive_close(archive);
  return 0;
}

int Random(const char* path, const char* name, uint64_t cacheBytes, unsigned reads, size_t size, unsigned seed,
           bool check) {
  btdx_archive* archive = Open(path);
  const uint32_t position = Find(archive, name);
  const uint64_t entrySize = EntryAt(archive, position).size;
  std::unique_ptr<char[]> whole;
  if (check) {
    whole = Buffer(static_cast<size_t>(entrySize));
    ReadWhole(archive, position, whole.get(), static_cast<size_t>(entrySize));
  }
  btdx_error* error = nullptr;
  btdx_options* options = nullptr;
  Check(btdx_options_new(&options, &error), "options", error);
  Check(btdx_options_set_cache_size(options, cacheBytes, &error), "cache size", error);
  btdx_reader* reader = nullptr;
  Check(btdx_reader_open(archive, options, &reader, &error), "reader", error);
  btdx_options_free(options);
  std::mt19937_64 random(seed);
  std::vector<uint64_t> offsets(reads);
  for (uint64_t& offset : offsets) offset = random() % (entrySize > size ? entrySize - size : 1);
  const std::unique_ptr<char[]> buffer = Buffer(size);
  unsigned wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const uint64_t offset : offsets) {
    size_t got = 0;
    Check(btdx_reader_read_at(reader, position, offset, buffer.get(), size, &got, &error), "read at", error);
    if (check && (got != std::min<uint64_t>(size, entrySize - offset) ||
                  std::memcmp(buffer.get(), whole.get() + offset, got) != 0)) {
      ++wrong;
    }
  }
  std::printf("%.6f\n", SecondsSince(start));
  btdx_reader_close(reader);
  btdx_archive_close(archive);
  if (wrong != 0) {
    std::fprintf(stderr, "library_reads: %u of %u reads differ from the whole read\n", wrong, reads);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "all" && argc == 4) {
    return All(argv[2], std::max(1u, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10))));
  }
  if (mode == "whole" && argc == 4) return Whole(argv[2], argv[3]);
  if (mode == "random" && (argc == 8 || (argc == 9 && std::string_view(argv[8]) == "check"))) {
    return Random(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10),
                  static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)),
                  static_cast<size_t>(std::strtoull(argv[6], nullptr, 10)),
                  static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10)), argc == 9);
  }
  std::fprintf(stderr,
               "usage: library_reads all ARCHIVE THREADS\n"
               "       library_reads whole ARCHIVE NAME\n"
               "       library_reads random ARCHIVE NAME CACHE_BYTES READS SIZE SEED [check]\n");
  return 2;
}
