// btdx for C++: the C interface of btdx.h behind RAII handles, views and
// exceptions, compiled into the caller's program (header-only, C++20).
//
// Errors: every failure throws btdx::Error, which carries the C interface's
// status (code()) and its message (what()). A lookup that finds nothing is
// no failure: find() returns an empty optional.
//
// Threads: as in btdx.h. A const Archive, and a Reader, may be used from
// many threads at once; Options belong to one thread at a time. Callbacks
// run on the thread that runs the job; an exception thrown by a callback is
// caught at the C interface, stops the job, and is thrown again from the
// call that ran it.
//
// Lifetimes: an Archive opened from memory borrows the bytes until it is
// destroyed; an Entry's name views the archive's memory; a Reader must not
// outlive its Archive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "btdx/btdx.h"

namespace btdx {
// Every name below is btdx::NAME to the caller. The inline namespace of the
// major version keeps the code compiled into the caller's program apart from
// any other of the same names in it: another major version's, compiled into
// a library that the program also links, or the program's own.
inline namespace v1 {

// A failure of the library: its kind and its message.
class Error : public std::runtime_error {
 public:
  Error(btdx_status code, const std::string& message) : std::runtime_error(message), code_(code) {}
  btdx_status code() const noexcept { return code_; }
  // The kind's short name ("damaged").
  const char* kind() const noexcept { return btdx_status_name(code_); }

 private:
  btdx_status code_;
};

namespace detail {

// Throws what the C interface's error object says, and frees it.
inline void Check(btdx_status status, btdx_error* error) {
  if (status == BTDX_OK) return;
  std::string message = error != nullptr ? btdx_error_message(error, nullptr) : btdx_status_name(status);
  btdx_error_free(error);
  throw Error(status, message);
}

// Runs a call of the C interface with an error object, and throws on failure.
template <typename Call>
void Run(Call&& call) {
  btdx_error* error = nullptr;
  const btdx_status status = call(&error);
  Check(status, error);
}

// Keeps the first exception a callback threw, to throw it again once the C
// interface has come back: none crosses it.
class Thrown {
 public:
  template <typename Body>
  int Guard(Body&& body) noexcept {
    try {
      return body() ? 0 : 1;
    } catch (...) {
      if (!thrown_) thrown_ = std::current_exception();
      return 1;
    }
  }
  void Rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  std::exception_ptr thrown_;
};

// A job's status, after an exception of a callback, which comes first.
inline void Finish(const Thrown& thrown, btdx_status status, btdx_error* error) {
  if (status != BTDX_OK) {
    try {
      thrown.Rethrow();
    } catch (...) {
      btdx_error_free(error);
      throw;
    }
  }
  Check(status, error);
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace detail

// One file of an archive.
struct Entry {
  uint32_t position = 0;   // from 0, in record order
  uint32_t number = 0;     // position + 1, as people see it
  std::string_view name;   // the stored bytes, levels separated by '\'
  uint64_t offset = 0;     // of its data in the archive
  uint32_t size = 0;       // once unpacked
  uint32_t packedSize = 0; // 0: stored as is
  bool packed() const { return packedSize != 0; }

  static Entry From(const btdx_entry& entry) {
    return {entry.position, entry.number, std::string_view(entry.name, entry.name_length),
            entry.offset,   entry.size,   entry.packed_size};
  }
};

struct Progress {
  uint64_t entriesDone = 0, entriesTotal = 0, bytesDone = 0, bytesTotal = 0;
};

// The settings of a job, with the commands' defaults; each setter returns
// the options, so that they chain.
class Options {
 public:
  // Told of progress; false stops the job.
  using ProgressFn = std::function<bool(const Progress&)>;
  // Told of each entry refused and why; false stops the job.
  using RefusedFn = std::function<bool(std::string_view name, btdx_status kind, std::string_view reason)>;

  Options() : callbacks_(std::make_unique<Callbacks>()) {
    btdx_options* made = nullptr;
    detail::Run([&](btdx_error** error) { return btdx_options_new(&made, error); });
    handle_.reset(made);
  }

  Options& names(std::string_view encoding) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_names(get(), encoding.data(), encoding.size(), e); });
    return *this;
  }
  Options& keep(bool keep = true) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_keep(get(), keep ? 1 : 0, e); });
    return *this;
  }
  Options& workers(unsigned workers) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_workers(get(), workers, e); });
    return *this;
  }
  Options& stripLevels(unsigned levels) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_strip_levels(get(), levels, e); });
    return *this;
  }
  Options& level(int level) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_level(get(), level, e); });
    return *this;
  }
  Options& store(bool store = true) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_store(get(), store ? 1 : 0, e); });
    return *this;
  }
  Options& exclude(std::string_view pattern) {
    detail::Run([&](btdx_error** e) { return btdx_options_add_exclude(get(), pattern.data(), pattern.size(), e); });
    return *this;
  }
  Options& storeMatching(std::string_view pattern) {
    detail::Run(
        [&](btdx_error** e) { return btdx_options_add_store_matching(get(), pattern.data(), pattern.size(), e); });
    return *this;
  }
  // Readers' cache: at least 1 MiB (an Error of BTDX_ERR_INVALID_ARGUMENT
  // below), no upper limit (btdx_options_set_cache_size).
  Options& cacheSize(uint64_t bytes) {
    detail::Run([&](btdx_error** e) { return btdx_options_set_cache_size(get(), bytes, e); });
    return *this;
  }
  Options& progress(ProgressFn progress) {
    callbacks_->progress = std::move(progress);
    detail::Run([&](btdx_error** e) {
      return btdx_options_set_progress(get(), callbacks_->progress ? &Callbacks::OnProgress : nullptr,
                                       callbacks_.get(), e);
    });
    return *this;
  }
  Options& refused(RefusedFn refused) {
    callbacks_->refused = std::move(refused);
    detail::Run([&](btdx_error** e) {
      return btdx_options_set_refused(get(), callbacks_->refused ? &Callbacks::OnRefused : nullptr,
                                      callbacks_.get(), e);
    });
    return *this;
  }

  btdx_options* get() const { return handle_.get(); }

  // For the job that runs with these options: an exception of a callback.
  detail::Thrown& thrown() const { return callbacks_->thrown; }

 private:
  struct Free {
    void operator()(btdx_options* options) const { btdx_options_free(options); }
  };
  // Where the C interface's callbacks find the caller's: it stays put when
  // the options move.
  struct Callbacks {
    ProgressFn progress;
    RefusedFn refused;
    detail::Thrown thrown;
    static int OnProgress(void* user, uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                          uint64_t bytesTotal) {
      auto& self = *static_cast<Callbacks*>(user);
      return self.thrown.Guard([&] { return self.progress({entriesDone, entriesTotal, bytesDone, bytesTotal}); });
    }
    static int OnRefused(void* user, const char* name, size_t nameLength, btdx_status kind, const char* reason,
                         size_t reasonLength) {
      auto& self = *static_cast<Callbacks*>(user);
      return self.thrown.Guard([&] {
        return self.refused(std::string_view(name, nameLength), kind, std::string_view(reason, reasonLength));
      });
    }
  };
  std::unique_ptr<Callbacks> callbacks_;
  std::unique_ptr<btdx_options, Free> handle_;
};

using VerifySummary = btdx_verify_summary;
using ExtractSummary = btdx_extract_summary;
using Header = btdx_header;

// An open archive. Movable, not copyable.
class Archive {
 public:
  // The archive at `path`; the options' names say how names decode.
  static Archive Open(const std::filesystem::path& path, const Options* options = nullptr) {
    const std::string text = detail::PathText(path);
    btdx_archive* made = nullptr;
    detail::Run([&](btdx_error** e) {
      return btdx_archive_open(text.data(), text.size(), options ? options->get() : nullptr, &made, e);
    });
    return Archive(made);
  }
  // The archive in `bytes`, borrowed until the archive is destroyed.
  static Archive OpenMemory(std::span<const std::byte> bytes, const Options* options = nullptr) {
    btdx_archive* made = nullptr;
    detail::Run([&](btdx_error** e) {
      return btdx_archive_open_memory(bytes.data(), bytes.size(), options ? options->get() : nullptr, &made, e);
    });
    return Archive(made);
  }
  static Archive OpenMemory(std::string_view bytes, const Options* options = nullptr) {
    return OpenMemory(std::as_bytes(std::span(bytes.data(), bytes.size())), options);
  }

  Header header() const {
    Header facts{};
    detail::Run([&](btdx_error** e) { return btdx_archive_header(get(), &facts, e); });
    return facts;
  }
  uint32_t size() const { return header().entry_count; }
  Entry entry(uint32_t position) const {
    btdx_entry shown{};
    detail::Run([&](btdx_error** e) { return btdx_archive_entry(get(), position, &shown, e); });
    return Entry::From(shown);
  }
  Entry operator[](uint32_t position) const { return entry(position); }

  // The entries in record order, as values.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    Iterator() = default;
    Iterator(const Archive* archive, uint32_t position) : archive_(archive), position_(position) {}
    Entry operator*() const { return archive_->entry(position_); }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++position_;
      return before;
    }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }

   private:
    const Archive* archive_ = nullptr;
    uint32_t position_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // The name decoded from the code page of the options of opening, as UTF-8.
  std::string decodedName(const Entry& entry) const {
    std::string name(entry.name.size() * 3 + 8, '\0');
    size_t length = 0;
    detail::Run([&](btdx_error** e) {
      return btdx_archive_decoded_name(get(), entry.position, name.data(), name.size(), &length, e);
    });
    if (length > name.size()) {
      name.resize(length);
      detail::Run([&](btdx_error** e) {
        return btdx_archive_decoded_name(get(), entry.position, name.data(), name.size(), &length, e);
      });
    }
    name.resize(length);
    return name;
  }

  // The entry that extracting would write at `path`; none when no entry
  // is there (or the path is a folder). Throws for an unsafe owner or a
  // wildcard that picks several.
  std::optional<Entry> find(std::string_view path) const {
    uint32_t position = 0;
    btdx_error* error = nullptr;
    const btdx_status status = btdx_archive_find(get(), path.data(), path.size(), &position, &error);
    if (status == BTDX_ERR_NOT_FOUND) {
      btdx_error_free(error);
      return std::nullopt;
    }
    detail::Check(status, error);
    return entry(position);
  }

  // The entry's bytes into `buffer`, which must hold its size; their count.
  size_t read(const Entry& entry, std::span<char> buffer) const {
    size_t length = 0;
    detail::Run([&](btdx_error** e) {
      return btdx_archive_read(get(), entry.position, buffer.data(), buffer.size(), &length, e);
    });
    return length;
  }
  std::string read(const Entry& entry) const {
    std::string bytes(entry.size, '\0');
    bytes.resize(read(entry, std::span(bytes.data(), bytes.size())));
    return bytes;
  }
  // Hands `take` the entry's bytes in order, piece by piece; false stops.
  void readEach(const Entry& entry, const std::function<bool(std::span<const char>)>& take) const {
    struct Context {
      const std::function<bool(std::span<const char>)>& take;
      detail::Thrown thrown;
    } context{take, {}};
    btdx_error* error = nullptr;
    const btdx_status status = btdx_archive_read_each(
        get(), entry.position,
        [](void* user, const void* bytes, size_t size) {
          auto& self = *static_cast<Context*>(user);
          return self.thrown.Guard([&] { return self.take(std::span(static_cast<const char*>(bytes), size)); });
        },
        &context, &error);
    detail::Finish(context.thrown, status, error);
  }

  // Checks the archive end to end; `problem` hears of each (false stops).
  VerifySummary verify(
      const std::function<bool(const Entry&, btdx_status, std::string_view)>& problem = {}) const {
    struct Context {
      const std::function<bool(const Entry&, btdx_status, std::string_view)>& problem;
      detail::Thrown thrown;
    } context{problem, {}};
    VerifySummary summary{};
    btdx_error* error = nullptr;
    btdx_problem_fn told = nullptr;
    if (problem) {
      told = [](void* user, const btdx_entry* entry, btdx_status kind, const char* message, size_t length) {
        auto& self = *static_cast<Context*>(user);
        return self.thrown.Guard(
            [&] { return self.problem(Entry::From(*entry), kind, std::string_view(message, length)); });
      };
    }
    const btdx_status status = btdx_archive_verify(get(), told,
        &context, &summary, &error);
    detail::Finish(context.thrown, status, error);
    return summary;
  }

  // Writes the archive's files, or those that `patterns` pick, below
  // `folder`, as `btdx extract` does.
  ExtractSummary extract(const std::filesystem::path& folder, std::span<const std::string_view> patterns = {},
                         const Options* options = nullptr) const {
    const std::string text = detail::PathText(folder);
    std::vector<const char*> starts;
    std::vector<size_t> lengths;
    for (const std::string_view pattern : patterns) {
      starts.push_back(pattern.data());
      lengths.push_back(pattern.size());
    }
    ExtractSummary summary{};
    btdx_error* error = nullptr;
    const btdx_status status =
        btdx_archive_extract(get(), text.data(), text.size(), starts.data(), lengths.data(), starts.size(),
                             options ? options->get() : nullptr, &summary, &error);
    if (options != nullptr) {
      detail::Finish(options->thrown(), status, error);
    } else {
      detail::Check(status, error);
    }
    return summary;
  }

  const btdx_archive* get() const { return handle_.get(); }

 private:
  struct Close {
    void operator()(btdx_archive* archive) const { btdx_archive_close(archive); }
  };
  explicit Archive(btdx_archive* archive) : handle_(archive) {}
  std::unique_ptr<btdx_archive, Close> handle_;
};

// Reads at any offset of an archive's entries, packed ones from their
// restart points, with a cache of the options' size (its memory beside the
// cache: btdx_reader_open). Safe from many threads at once; must not
// outlive its archive.
class Reader {
 public:
  explicit Reader(const Archive& archive, const Options* options = nullptr) {
    btdx_reader* made = nullptr;
    detail::Run([&](btdx_error** e) {
      return btdx_reader_open(archive.get(), options ? options->get() : nullptr, &made, e);
    });
    handle_.reset(made);
  }

  // Up to buffer.size() bytes of the entry from `offset` on; their count
  // (fewer only at the entry's end).
  size_t readAt(const Entry& entry, uint64_t offset, std::span<char> buffer) const {
    size_t got = 0;
    detail::Run([&](btdx_error** e) {
      return btdx_reader_read_at(handle_.get(), entry.position, offset, buffer.data(), buffer.size(), &got, e);
    });
    return got;
  }

 private:
  struct Close {
    void operator()(btdx_reader* reader) const { btdx_reader_close(reader); }
  };
  std::unique_ptr<btdx_reader, Close> handle_;
};

using WriteSummary = btdx_write_summary;

namespace detail {

// Pointers and lengths of `items`, as the C interface takes lists.
struct Lists {
  explicit Lists(std::span<const std::string_view> items) {
    for (const std::string_view item : items) {
      starts.push_back(item.data());
      lengths.push_back(item.size());
    }
  }
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
};

template <typename Call>
WriteSummary Write(const Options* options, Call&& call) {
  WriteSummary summary{};
  btdx_error* error = nullptr;
  const btdx_status status = call(options ? options->get() : nullptr, &summary, &error);
  if (options != nullptr) {
    Finish(options->thrown(), status, error);
  } else {
    Check(status, error);
  }
  return summary;
}

}  // namespace detail

// As `btdx create -C folder archive paths...`: a new archive at `archive`,
// written safely (whole or not at all).
inline WriteSummary Create(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           std::span<const std::string_view> paths, const Options* options = nullptr) {
  const std::string target = detail::PathText(archive), top = detail::PathText(folder);
  const detail::Lists given(paths);
  return detail::Write(options, [&](btdx_options* o, WriteSummary* summary, btdx_error** e) {
    return btdx_create(target.data(), target.size(), top.data(), top.size(), given.starts.data(),
                       given.lengths.data(), given.starts.size(), o, summary, e);
  });
}

// As `btdx update`: the files at `paths` below `folder` added to the
// archive, or replacing the entries of their names.
inline WriteSummary Update(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           std::span<const std::string_view> paths, const Options* options = nullptr) {
  const std::string target = detail::PathText(archive), top = detail::PathText(folder);
  const detail::Lists given(paths);
  return detail::Write(options, [&](btdx_options* o, WriteSummary* summary, btdx_error** e) {
    return btdx_update(target.data(), target.size(), top.data(), top.size(), given.starts.data(),
                       given.lengths.data(), given.starts.size(), o, summary, e);
  });
}

// As `btdx delete`: the entries that `patterns` pick removed.
inline WriteSummary Delete(const std::filesystem::path& archive, std::span<const std::string_view> patterns,
                           const Options* options = nullptr) {
  const std::string target = detail::PathText(archive);
  const detail::Lists picked(patterns);
  return detail::Write(options, [&](btdx_options* o, WriteSummary* summary, btdx_error** e) {
    return btdx_delete(target.data(), target.size(), picked.starts.data(), picked.lengths.data(),
                       picked.starts.size(), o, summary, e);
  });
}

// A new archive of the caller's bytes, as `btdx create` makes one of a
// folder holding the same files; or, from an open archive, that archive
// with entries added, replaced and removed, as `btdx delete` and then
// `btdx update` give it. Add and remove, then finish once; the first error
// is thrown, and thrown again by every later call (but those of remove).
class Writer {
 public:
  explicit Writer(const Options* options = nullptr) : Writer(nullptr, options) {}
  // Starting from `base`'s entries: `base` must outlive the writer.
  explicit Writer(const Archive& base, const Options* options = nullptr) : Writer(base.get(), options) {}
  // Adds the file at `name` ("docs/a.txt"); the bytes are borrowed until
  // the writer finishes or is destroyed.
  Writer& add(std::string_view name, std::span<const std::byte> bytes) {
    detail::Run([&](btdx_error** e) {
      return btdx_writer_add_memory(handle_.get(), name.data(), name.size(), bytes.data(), bytes.size(), e);
    });
    return *this;
  }
  Writer& add(std::string_view name, std::string_view bytes) {
    return add(name, std::as_bytes(std::span(bytes.data(), bytes.size())));
  }
  // Leaves out the entries that `patterns` pick, as `btdx delete` picks
  // them: the base's and the files added so far. Throws, changing nothing,
  // when a pattern picks none (not found) or none would be left.
  Writer& remove(std::span<const std::string_view> patterns) {
    const detail::Lists picked(patterns);
    detail::Run([&](btdx_error** e) {
      return btdx_writer_remove(handle_.get(), picked.starts.data(), picked.lengths.data(), picked.starts.size(),
                                e);
    });
    return *this;
  }
  // Writes the archive safely at `path`, which may be the base's own.
  WriteSummary finish(const std::filesystem::path& path) {
    const std::string text = detail::PathText(path);
    WriteSummary summary{};
    detail::Run([&](btdx_error** e) { return btdx_writer_finish(handle_.get(), text.data(), text.size(), &summary, e); });
    return summary;
  }
  // The archive's bytes, in memory.
  std::string finishToMemory() {
    std::string bytes;
    detail::Run([&](btdx_error** e) {
      return btdx_writer_finish_to(
          handle_.get(),
          [](void* user, uint64_t offset, const void* data, size_t size) {
            auto& out = *static_cast<std::string*>(user);
            try {
              const auto end = static_cast<size_t>(offset) + size;
              if (out.size() < end) out.resize(end);
              std::copy_n(static_cast<const char*>(data), size, out.data() + offset);
              return 0;
            } catch (...) {
              return 1;
            }
          },
          &bytes, nullptr, e);
    });
    return bytes;
  }

 private:
  Writer(const btdx_archive* base, const Options* options) {
    btdx_writer* made = nullptr;
    detail::Run([&](btdx_error** e) { return btdx_writer_new(base, options ? options->get() : nullptr, &made, e); });
    handle_.reset(made);
  }
  struct Free {
    void operator()(btdx_writer* writer) const { btdx_writer_free(writer); }
  };
  std::unique_ptr<btdx_writer, Free> handle_;
};

// The library's version, "MAJOR.MINOR.PATCH".
inline std::string_view Version() { return btdx_version(nullptr, nullptr, nullptr); }

// ---------------------------------------------------------------------
// Showing an archive as the btdx program shows it

namespace detail {

// A name that a function of the C interface writes as snprintf does, into
// `name`, whose memory is reused from one call to the next.
template <typename Call>
void FillName(std::string& name, Call&& call) {
  size_t length = 0;
  if (name.size() < name.capacity()) name.resize(name.capacity());
  Run([&](btdx_error** e) { return call(name.data(), name.size(), &length, e); });
  if (length > name.size()) {
    name.resize(length);
    Run([&](btdx_error** e) { return call(name.data(), name.size(), &length, e); });
  }
  name.resize(length);
}

}  // namespace detail

// Hands `each` every entry in record order, in one call of the C interface
// rather than one an entry; false stops the walk (which then throws an Error
// of BTDX_ERR_STOPPED).
inline void Walk(const Archive& archive, const std::function<bool(const Entry&)>& each) {
  struct Context {
    const std::function<bool(const Entry&)>& each;
    detail::Thrown thrown;
  } context{each, {}};
  btdx_error* error = nullptr;
  const btdx_status status = btdx_archive_walk(
      archive.get(),
      [](void* user, const btdx_entry* entry) {
        auto& self = *static_cast<Context*>(user);
        return self.thrown.Guard([&] { return self.each(Entry::From(*entry)); });
      },
      &context, &error);
  detail::Finish(context.thrown, status, error);
}

// The name of the entry at `position` decoded as Archive::decodedName
// decodes it, into `decoded`, whose memory is reused from one name to the
// next.
inline void DecodedName(const Archive& archive, uint32_t position, std::string& decoded) {
  detail::FillName(decoded, [&](char* buffer, size_t capacity, size_t* length, btdx_error** e) {
    return btdx_archive_decoded_name(archive.get(), position, buffer, capacity, length, e);
  });
}

// The name of the entry at `position` as listings and messages show it
// (decoded, the system's separator between levels), into `shown`, whose
// memory is reused from one name to the next.
inline void ShownName(const Archive& archive, uint32_t position, std::string& shown) {
  detail::FillName(shown, [&](char* buffer, size_t capacity, size_t* length, btdx_error** e) {
    return btdx_archive_shown_name(archive.get(), position, buffer, capacity, length, e);
  });
}
inline std::string ShownName(const Archive& archive, const Entry& entry) {
  std::string shown;
  ShownName(archive, entry.position, shown);
  return shown;
}

// The entries that patterns pick, as extract picks them, and the patterns
// that picked none, in the order given.
struct Picked {
  std::vector<unsigned char> entries;  // 1 at each picked entry's position
  std::vector<std::string> unmatched;
  bool picks(uint32_t position) const { return entries.at(position) != 0; }
};
inline Picked Pick(const Archive& archive, std::span<const std::string_view> patterns) {
  const detail::Lists given(patterns);
  Picked picked;
  picked.entries.resize(archive.size());
  detail::Run([&](btdx_error** e) {
    return btdx_archive_pick(
        archive.get(), given.starts.data(), given.lengths.data(), given.starts.size(), picked.entries.data(),
        picked.entries.size(),
        [](void* user, const char* pattern, size_t length) {
          // An allocation that fails stops the report.
          try {
            static_cast<Picked*>(user)->unmatched.emplace_back(pattern, length);
            return 0;
          } catch (...) {
            return 1;
          }
        },
        &picked, e);
  });
  return picked;
}

// One thing that a path asked for leads to (see btdx_archive_look_up).
struct Found {
  size_t asked = 0;                 // the path's place in the list given
  btdx_found kind = BTDX_FOUND_NOTHING;
  std::optional<Entry> entry;       // for BTDX_FOUND_ENTRY and BTDX_FOUND_UNSAFE
  std::string_view reason;          // for BTDX_FOUND_UNSAFE; valid while the callback runs
};

// Tells `each` what each of `paths` leads to, in the order given, as
// `btdx cat` finds entries; false stops the look-up (which then throws an
// Error of BTDX_ERR_STOPPED). `each` may read the entries it is told of.
inline void LookUp(const Archive& archive, std::span<const std::string_view> paths,
                   const std::function<bool(const Found&)>& each) {
  const detail::Lists given(paths);
  struct Context {
    const std::function<bool(const Found&)>& each;
    detail::Thrown thrown;
  } context{each, {}};
  btdx_error* error = nullptr;
  const btdx_status status = btdx_archive_look_up(
      archive.get(), given.starts.data(), given.lengths.data(), given.starts.size(),
      [](void* user, size_t asked, btdx_found kind, const btdx_entry* entry, const char* reason, size_t length) {
        auto& self = *static_cast<Context*>(user);
        return self.thrown.Guard([&] {
          Found found{asked, kind, std::nullopt, std::string_view(reason, length)};
          if (entry != nullptr) found.entry = Entry::From(*entry);
          return self.each(found);
        });
      },
      &context, &error);
  detail::Finish(context.thrown, status, error);
}

// What an extraction tells as it goes (see btdx_extract_events): each may
// be empty; false stops the extraction. All but shouldStop are called on
// the thread that runs it; shouldStop is asked from any thread, and an
// exception it throws stops the extraction without coming through.
struct ExtractEvents {
  std::function<bool(std::string_view pattern)> unmatched;
  std::function<bool(const Entry&, std::string_view path)> written;
  std::function<bool(const Entry&, std::string_view path)> kept;
  std::function<bool(const Entry&, btdx_status kind, std::string_view reason, std::string_view cause)> refused;
  std::function<bool(const Progress&)> progress;
  std::function<bool()> shouldStop;
  bool wantsPaths = false;  // written and kept are told paths
};

// What an extraction came to: BTDX_OK, BTDX_ERR_NO_SPACE (the disk filled
// up) or BTDX_ERR_STOPPED, with the summary of each; the message says why
// it ended early. Other failures throw.
struct Extraction {
  btdx_status status = BTDX_OK;
  ExtractSummary summary{};
  std::string message;
};

// Writes the archive's files, or those that `patterns` pick, below
// `folder`, as `btdx extract` does and tells it: `events` hear of
// everything (the options' own callbacks are not called).
inline Extraction ExtractObserved(const Archive& archive, const std::filesystem::path& folder,
                                  std::span<const std::string_view> patterns, const Options* options,
                                  const ExtractEvents& events) {
  const std::string text = detail::PathText(folder);
  const detail::Lists given(patterns);
  struct Context {
    const ExtractEvents& events;
    detail::Thrown thrown;
  } context{events, {}};
  using Self = Context;
  btdx_extract_events told{};
  told.user = &context;
  told.wants_paths = events.wantsPaths ? 1 : 0;
  if (events.unmatched) {
    told.unmatched = [](void* user, const char* pattern, size_t length) {
      auto& self = *static_cast<Self*>(user);
      return self.thrown.Guard([&] { return self.events.unmatched(std::string_view(pattern, length)); });
    };
  }
  if (events.written) {
    told.written = [](void* user, const btdx_entry* entry, const char* path, size_t length) {
      auto& self = *static_cast<Self*>(user);
      return self.thrown.Guard([&] { return self.events.written(Entry::From(*entry), std::string_view(path, length)); });
    };
  }
  if (events.kept) {
    told.kept = [](void* user, const btdx_entry* entry, const char* path, size_t length) {
      auto& self = *static_cast<Self*>(user);
      return self.thrown.Guard([&] { return self.events.kept(Entry::From(*entry), std::string_view(path, length)); });
    };
  }
  if (events.refused) {
    told.refused = [](void* user, const btdx_entry* entry, btdx_status kind, const char* reason, size_t reasonLength,
                      const char* cause, size_t causeLength) {
      auto& self = *static_cast<Self*>(user);
      return self.thrown.Guard([&] {
        return self.events.refused(Entry::From(*entry), kind, std::string_view(reason, reasonLength),
                                   std::string_view(cause, causeLength));
      });
    };
  }
  if (events.progress) {
    told.progress = [](void* user, uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                       uint64_t bytesTotal) {
      auto& self = *static_cast<Self*>(user);
      return self.thrown.Guard(
          [&] { return self.events.progress({entriesDone, entriesTotal, bytesDone, bytesTotal}); });
    };
  }
  if (events.shouldStop) {
    told.should_stop = [](void* user) {
      try {
        return static_cast<Self*>(user)->events.shouldStop() ? 1 : 0;
      } catch (...) {
        return 1;
      }
    };
  }
  Extraction extraction;
  btdx_error* error = nullptr;
  const btdx_status status =
      btdx_archive_extract_observed(archive.get(), text.data(), text.size(), given.starts.data(), given.lengths.data(),
                                    given.starts.size(), options ? options->get() : nullptr, &told,
                                    &extraction.summary, &error);
  if (status == BTDX_OK) return extraction;
  if (status == BTDX_ERR_NO_SPACE || status == BTDX_ERR_STOPPED) {
    // A callback's exception comes first.
    try {
      context.thrown.Rethrow();
    } catch (...) {
      btdx_error_free(error);
      throw;
    }
    extraction.status = status;
    extraction.message = error != nullptr ? btdx_error_message(error, nullptr) : btdx_status_name(status);
    btdx_error_free(error);
    return extraction;
  }
  detail::Finish(context.thrown, status, error);
  return extraction;
}

}  // inline namespace v1
}  // namespace btdx
