// The settings of a job, as the caller sets them one by one: each with the
// default of the commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btdx/btdx.h"
#include "format/name_decoder.h"

struct btdx_options {
  std::string encoding;  // empty: the stored bytes
  btdx::format::NameDecoder names;
  bool keep = false;
  unsigned workers = 0;  // 0: one per processor
  unsigned stripLevels = 0;
  int level = 6;
  bool store = false;
  std::vector<std::string> exclude;
  std::vector<std::string> storeMatching;
  uint64_t cacheBytes = uint64_t{64} << 20;
  btdx_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  btdx_refused_fn refused = nullptr;
  void* refusedUser = nullptr;
};

namespace btdx::lib {

// The options the caller gave, or the defaults for null.
const btdx_options& OptionsOr(const btdx_options* options);

// Workers as the engines take them: at least 1.
unsigned WorkersOf(const btdx_options& options);

}  // namespace btdx::lib
