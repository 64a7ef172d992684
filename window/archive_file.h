// An archive file, opened for the library through its caller's reader:
// reads at an offset (ReadFile with an offset, safe from every thread the
// library reads on) of a file opened with the wide API, so that any name
// opens.
//
// Holding, for the tests: Hold(first, cancelEvent) makes every read of the
// data of the entries from `first` on wait until `cancelEvent` is
// signalled, and then fail. A job over the archive then writes the entries
// before `first`, shows `first` as its current entry and stays there until
// Cancel, whatever the speed of the machine; Cancel finds it in the middle.
// A read that starts before the held data and reaches into it (the library
// reading several small entries at once) fails at once, after which the
// library reads those entries one by one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "btdx/btdx.hpp"

namespace btdx::window {

class ArchiveFile {
 public:
  // Throws btdx::Error as opening by path does.
  static ArchiveFile Open(const std::filesystem::path& path, const btdx::Options& options);

  ArchiveFile(ArchiveFile&&) noexcept;
  ArchiveFile& operator=(ArchiveFile&&) = delete;  // the archive must go before its source
  ~ArchiveFile();

  const btdx_archive* get() const { return archive_.get(); }
  uint32_t size() const;
  btdx::Entry entry(uint32_t position) const;

  // See above; `cancelEvent` is a system handle that outlives the archive.
  void Hold(uint32_t first, void* cancelEvent);

 private:
  struct Source;
  struct Close {
    void operator()(btdx_archive* archive) const { btdx_archive_close(archive); }
  };
  ArchiveFile(std::unique_ptr<Source> source, btdx_archive* archive);
  std::unique_ptr<Source> source_;  // outlives the archive, which reads it
  std::unique_ptr<btdx_archive, Close> archive_;
};

}  // namespace btdx::window
