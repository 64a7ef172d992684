// One extraction below a caller's folder, as btdx_archive_extract and
// btdx_archive_extract_observed both run it: the plan and the engine of
// src/extract, told to the caller's observer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "btdx/btdx.h"
#include "extract/extractor.h"

namespace btdx::lib {

struct ExtractionCall {
  const btdx_archive* archive = nullptr;
  const char* folder = nullptr;
  size_t folderLength = 0;
  const char* const* patterns = nullptr;
  const size_t* patternLengths = nullptr;
  size_t patternCount = 0;
  const btdx_options* options = nullptr;
  btdx_extract_summary* summary = nullptr;
};

// What the caller hears: the engine's observer, whether one of its
// callbacks asked to stop, and, before the folder is opened, each pattern
// that picked nothing (true stops the extraction there).
struct ExtractionListener {
  extract::Observer& observer;
  std::function<bool()> stopAsked;
  std::function<bool(const std::string& pattern)> unmatched;
};

btdx_status RunExtraction(const ExtractionCall& call, const ExtractionListener& listener, btdx_error** error);

}  // namespace btdx::lib
