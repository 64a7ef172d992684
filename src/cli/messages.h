// The one writer of the program's messages: each a line on standard error
// that starts with "btdx: ". A message may carry stored names, which come
// from anywhere: every control character and every byte that is not UTF-8
// is shown escaped ("\x1b"), so that no name can act on the terminal.
// Names printed as the output itself go through ShownName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/console.h"

namespace btdx::cli {

class Messages {
 public:
  explicit Messages(Console& console) : console_(console) {}

  // "btdx: TEXT".
  void Say(std::string_view text);
  // "btdx: SUBJECT: REASON".
  void Problem(std::string_view subject, std::string_view reason);
  // "btdx: ARCHIVE: entry NUMBER NAME: REASON".
  void EntryProblem(std::string_view archive, uint32_t number, std::string_view shownName,
                    std::string_view reason);

 private:
  Console& console_;
};

// A name as standard output shows it: escaped as messages are when standard
// output is a terminal, its bytes exactly otherwise (for pipes and scripts).
std::string ShownName(const Console& console, std::string_view name);
// The same written to standard output, without a copy of the name.
void PutShownName(Console& console, std::string_view name);

}  // namespace btdx::cli
