#include "create/system_collect_options.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "format/name_decoder.h"
#include "platform/files/file.h"
#include "platform/text/code_page_encoder.h"

namespace btdx::create {

Result<SystemCollectOptions> CollectOptionsForSystem(const SystemCollectChoices& choices) {
  std::optional<platform::CodePageEncoder> opened;
  if (choices.encoding.empty()) {
    opened = platform::CodePageEncoder::System();
  } else {
    const Result<uint32_t> codePage = format::NameDecoder::CodePageOf(choices.encoding);
    if (codePage) opened = platform::CodePageEncoder::Open(codePage.value());
  }
  if (!opened) return Error::Unsupported("this system cannot write names in " + std::string(choices.encoding));
  // Shared by every copy of the options, and by the listers' threads.
  const auto encoder = std::make_shared<const platform::CodePageEncoder>(std::move(*opened));
  SystemCollectOptions made;
  made.codePage = encoder->codePage();
  CollectOptions& collect = made.options;
  collect.encode = [encoder](std::string_view level) { return encoder->Encode(level); };
  collect.backslashSeparates = platform::PathSeparator() == '\\';
  collect.pathRules = choices.pathRules;
  // With one worker nothing runs beside the walk; listing gains little past a few threads.
  collect.listingHelpers = std::min(std::max(choices.workers, 1u), 4u) - 1;
  for (const std::string& pattern : choices.exclude) collect.exclude.emplace_back(pattern);
  for (const std::string& pattern : choices.storeMatching) collect.store.emplace_back(pattern);
  return made;
}

}  // namespace btdx::create
