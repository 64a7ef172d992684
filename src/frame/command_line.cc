#include "frame/command_line.h"

#include <string_view>
#include <vector>

#include "platform/process/process.h"

namespace btdx {
namespace {

constexpr char kQuote = '"';
constexpr char kBlank = ' ';

bool IsLeadByte(char byte) { return static_cast<unsigned char>(byte) >= 0x80; }
bool IsSpaceOrControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x01 && value <= 0x20;
}

// Where the arguments begin after the program name, or npos when the line
// ends before the name does.
size_t SkipProgramName(std::string_view line) {
  if (line.empty()) return std::string_view::npos;
  if (line[0] == kQuote) {
    const size_t closing = line.find(kQuote, 1);
    if (closing == std::string_view::npos) return closing;
    const size_t next = closing + 1;
    return next < line.size() && line[next] == kBlank ? next + 1 : next;
  }
  // A tab does not end an unquoted program name; only a blank does.
  const size_t blank = line.find(kBlank, 1);
  return blank == std::string_view::npos ? blank : blank + 1;
}

// Collects one argument from `at` up to a byte that `ends` it. A double-byte
// character is taken whole; a lead byte that is the last byte of the line is
// dropped and ends the argument.
template <typename EndsArgument>
std::string CollectArgument(std::string_view line, size_t& at, EndsArgument ends) {
  std::string bytes;
  while (at < line.size() && !ends(line[at])) {
    if (IsLeadByte(line[at])) {
      if (at + 1 == line.size()) {
        ++at;
        break;
      }
      bytes.append(line.substr(at, 2));
      at += 2;
    } else {
      bytes.push_back(line[at++]);
    }
  }
  return bytes;
}

// One argument and the bytes of the line it was taken from: a quoted one
// without its quotes, and with a lead byte that was dropped.
struct SplitArgument {
  std::string bytes;
  size_t first = 0;
  size_t end = 0;
};

std::vector<SplitArgument> SplitWithPlaces(std::string_view line) {
  std::vector<SplitArgument> arguments;
  size_t at = SkipProgramName(line);
  if (at == std::string_view::npos) return arguments;
  while (at < line.size()) {
    if (IsSpaceOrControl(line[at])) {
      ++at;
    } else if (line[at] == kQuote) {
      const size_t first = ++at;
      std::string quoted = CollectArgument(line, at, [](char b) { return b == kQuote; });
      arguments.push_back({std::move(quoted), first, at});
      if (at < line.size()) ++at;  // the closing quote
    } else {
      const size_t first = at;
      std::string word = CollectArgument(line, at, [](char b) {
        return b == kQuote || static_cast<unsigned char>(b) <= 0x20;
      });
      // A lone lead byte at the very end yields no argument at all.
      if (!word.empty()) arguments.push_back({std::move(word), first, at});
    }
  }
  return arguments;
}

}  // namespace

TextArray SplitCommandLine(const Text& commandLine) {
  TextArray arguments;
  for (SplitArgument& argument : SplitWithPlaces(commandLine.View())) {
    arguments.Append(Text(argument.bytes));
  }
  return arguments;
}

std::vector<bool> ArgumentsCameThrough(const Text& commandLine,
                                       const std::vector<bool>& lostBytes) {
  std::vector<bool> cameThrough;
  for (const SplitArgument& argument : SplitWithPlaces(commandLine.View())) {
    bool whole = true;
    for (size_t at = argument.first; at < argument.end && at < lostBytes.size(); ++at) {
      whole = whole && !lostBytes[at];
    }
    cameThrough.push_back(whole);
  }
  return cameThrough;
}

CommandArguments GetCommandArguments() {
  const platform::CommandLine commandLine = platform::GetProcessCommandLine();
  CommandArguments arguments;
  arguments.codePage = commandLine.codePage;
  if (!commandLine.alreadySplit) {
    const Text line(commandLine.line);
    arguments.texts = SplitCommandLine(line);
    arguments.cameThrough = ArgumentsCameThrough(line, commandLine.lostBytes);
    return arguments;
  }
  for (const std::string& word : commandLine.words) arguments.texts.Append(Text(word));
  arguments.cameThrough.assign(commandLine.words.size(), true);
  return arguments;
}

}  // namespace btdx
