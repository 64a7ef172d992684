// How the files that go into an archive are collected on this system, set
// up once for every front end (the commands, the library): the encoder of
// stored names that an encoding names, the system's separators, the path
// rules of the archive's readers, the folder listers and the patterns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "create/plan.h"
#include "format/name_rules.h"

namespace btdx::create {

struct SystemCollectChoices {
  std::string_view encoding;  // the code page of stored names ("gbk"); empty: the system's
  unsigned workers = 1;       // of the run, at least 1
  std::span<const std::string> exclude;        // paths left out
  std::span<const std::string> storeMatching;  // files stored as they are
  // The rules of the systems that extract the archive: a stored name that
  // they would refuse is refused when collected.
  format::PathRules pathRules;
};

struct SystemCollectOptions {
  CollectOptions options;  // its encoder is its own: it may be copied and moved
  uint32_t codePage = 0;   // that names are written in; 0: the bytes as they are
};

// kUnsupported when the encoding is unknown or the system cannot write
// names in it.
Result<SystemCollectOptions> CollectOptionsForSystem(const SystemCollectChoices& choices);

}  // namespace btdx::create
