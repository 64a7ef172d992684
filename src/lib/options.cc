#include "lib/options.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>

#include "lib/guarded.h"

namespace btdx::lib {

const btdx_options& OptionsOr(const btdx_options* options) {
  static const btdx_options kDefaults;
  return options != nullptr ? *options : kDefaults;
}

unsigned WorkersOf(const btdx_options& options) {
  if (options.workers > 0) return options.workers;
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

template <typename Set>
btdx_status Setting(btdx_options* options, btdx_error** error, Set&& set) {
  if (options == nullptr) return NullArgument(error, "the options");
  return Guarded(error, [&] { return set(*options); });
}

}  // namespace
}  // namespace btdx::lib

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Setting;

extern "C" {

btdx_status btdx_options_new(btdx_options** options, btdx_error** error) {
  if (options == nullptr) return btdx::lib::NullArgument(error, "the place for the options");
  return btdx::lib::Guarded(error, [&] {
    *options = std::make_unique<btdx_options>().release();  // freed by btdx_options_free
    return BTDX_OK;
  });
}

void btdx_options_free(btdx_options* options) { std::unique_ptr<btdx_options> owned(options); }

btdx_status btdx_options_set_names(btdx_options* options, const char* encoding, size_t length,
                                   btdx_error** error) {
  if (!btdx::lib::ValidBytes(encoding, length)) return btdx::lib::NullArgument(error, "the encoding");
  return Setting(options, error, [&](btdx_options& set) {
    const std::string_view asked(encoding, length);
    if (asked.empty()) {
      set.encoding.clear();
      set.names = btdx::format::NameDecoder();
      return BTDX_OK;
    }
    btdx::Result<btdx::format::NameDecoder> names = btdx::format::NameDecoder::ForEncoding(asked);
    if (!names) return Fail(error, Error::InvalidArgument(names.error().message));
    set.encoding = std::string(asked);
    set.names = std::move(names).value();
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_keep(btdx_options* options, int keep, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.keep = keep != 0;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_workers(btdx_options* options, unsigned workers, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.workers = workers;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_strip_levels(btdx_options* options, unsigned levels, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.stripLevels = levels;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_level(btdx_options* options, int level, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    if (level < 0 || level > 9) {
      return Fail(error, Error::InvalidArgument("the level is " + std::to_string(level) + ", not 0 to 9"));
    }
    set.level = level;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_store(btdx_options* options, int store, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.store = store != 0;
    return BTDX_OK;
  });
}

btdx_status btdx_options_add_exclude(btdx_options* options, const char* pattern, size_t length,
                                     btdx_error** error) {
  if (!btdx::lib::ValidBytes(pattern, length)) return btdx::lib::NullArgument(error, "the pattern");
  return Setting(options, error, [&](btdx_options& set) {
    set.exclude.emplace_back(pattern, length);
    return BTDX_OK;
  });
}

btdx_status btdx_options_add_store_matching(btdx_options* options, const char* pattern, size_t length,
                                            btdx_error** error) {
  if (!btdx::lib::ValidBytes(pattern, length)) return btdx::lib::NullArgument(error, "the pattern");
  return Setting(options, error, [&](btdx_options& set) {
    set.storeMatching.emplace_back(pattern, length);
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_cache_size(btdx_options* options, uint64_t bytes, btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    if (bytes < (uint64_t{1} << 20)) {
      return Fail(error, Error::InvalidArgument("a cache of " + std::to_string(bytes) +
                                                " bytes is below the least, 1 MiB"));
    }
    set.cacheBytes = bytes;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_progress(btdx_options* options, btdx_progress_fn progress, void* user,
                                      btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.progress = progress;
    set.progressUser = user;
    return BTDX_OK;
  });
}

btdx_status btdx_options_set_refused(btdx_options* options, btdx_refused_fn refused, void* user,
                                     btdx_error** error) {
  return Setting(options, error, [&](btdx_options& set) {
    set.refused = refused;
    set.refusedUser = user;
    return BTDX_OK;
  });
}

}  // extern "C"
