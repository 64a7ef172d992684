#include "cli/messages.h"

#include "format/utf8.h"

namespace btdx::cli {

void Messages::Say(std::string_view text) {
  console_.err << "btdx: " << format::EscapedForTerminal(text) << '\n';
}

void Messages::Problem(std::string_view subject, std::string_view reason) {
  Say(std::string(subject) + ": " + std::string(reason));
}

void Messages::EntryProblem(std::string_view archive, uint32_t number, std::string_view shownName,
                            std::string_view reason) {
  Say(std::string(archive) + ": entry " + std::to_string(number) + ' ' + std::string(shownName) +
      ": " + std::string(reason));
}

std::string ShownName(const Console& console, std::string_view name) {
  return console.outputIsTerminal ? format::EscapedForTerminal(name) : std::string(name);
}

void PutShownName(Console& console, std::string_view name) {
  if (console.outputIsTerminal) {
    console.out << format::EscapedForTerminal(name);
  } else {
    console.out << name;
  }
}

}  // namespace btdx::cli
