#include "read_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "cli/list_command.h"
#include "cli/verify_command.h"
#include "format/archive.h"

namespace btdx::fuzzing {
namespace {

// Entries read per archive: enough for every road through the reader, few
// enough to keep each run short.
constexpr uint32_t kEntriesRead = 64;
// The most bytes that one call of the sink may bring; CheckEntry reports a larger piece.
constexpr size_t kLargestPiece = 256 * 1024;
// The bytes of an entry kept to hold the inflaters to each other.
constexpr size_t kKeptBytes = 1 << 20;

// Measures what a read delivers instead of storing it all: the total counts every byte, while only
// a bounded start is kept for comparing.
class CheckingSink : public format::ByteSink {
 public:
  bool Write(std::span<const char> bytes) override {
    total += bytes.size();
    largestPiece = std::max(largestPiece, bytes.size());
    if (bytes.empty()) ++emptyPieces;
    // The kept bytes never outgrow kKeptBytes, so the subtraction cannot wrap; once the limit is
    // reached, this appends nothing.
    kept.append(bytes.data(), std::min(bytes.size(), kKeptBytes - kept.size()));
    // The sink never refuses a piece, so a read that fails did not fail on its account.
    return true;
  }
  uint64_t total = 0;
  size_t largestPiece = 0;
  int emptyPieces = 0;
  std::string kept;  // the first kKeptBytes
};

// Every other inflater built in reads the entry to the same outcome as the
// first: sound with the same bytes, or damaged, the bytes that reached the
// sink before the damage being the start of the other's. (How far each gets
// into a broken stream before it says so, and in which words, is its own.)
void CheckInflatersAgree(std::span<const format::Archive> others, const format::Entry& entry,
                         const Status& read, const CheckingSink& sink,
                         std::vector<std::string>& broken) {
  const std::string at = "entry " + std::to_string(entry.number()) + ": ";
  for (const format::Archive& other : others) {
    CheckingSink otherSink;
    const Status otherRead = other.Read(entry, otherSink);
    const std::string which = at + std::string(format::InflaterName(format::FastestInflater())) +
                              " and " + std::string(format::InflaterName(other.inflater())) + " ";
    if (read.ok() != otherRead.ok()) {
      broken.push_back(which + "disagree on damage: " +
                       (read.ok() ? otherRead : read).error().message);
    } else if (read.ok() && (sink.total != otherSink.total || sink.kept != otherSink.kept)) {
      broken.push_back(which + "inflate to different bytes");
    } else if (!read.ok()) {
      const bool firstShorter = sink.kept.size() <= otherSink.kept.size();
      const std::string& shorter = firstShorter ? sink.kept : otherSink.kept;
      const std::string& longer = firstShorter ? otherSink.kept : sink.kept;
      if (!longer.starts_with(shorter)) broken.push_back(which + "differ before the damage");
    }
  }
}

void CheckEntry(const format::Archive& archive, std::span<const format::Archive> others,
                uint32_t position, std::vector<std::string>& broken) {
  const format::Entry entry = archive.entry(position);
  const std::string at = "entry " + std::to_string(entry.number()) + ": ";
  if (entry.position != position) broken.push_back(at + "wrong position");
  if (entry.name.find('\0') != std::string_view::npos) broken.push_back(at + "NUL in the name");
  if (entry.name.size() > 65535) broken.push_back(at + "name longer than its length field allows");
  CheckingSink sink;
  const Status read = archive.Read(entry, sink);
  CheckInflatersAgree(others, entry, read, sink, broken);
  if (read.ok() && sink.total != entry.size) {
    broken.push_back(at + "read as sound with " + std::to_string(sink.total) + " bytes, size " +
                     std::to_string(entry.size));
  }
  if (!read.ok() && read.error().message.empty()) broken.push_back(at + "an error without words");
  if (sink.total > entry.size) broken.push_back(at + "more bytes than its size reached the sink");
  if (sink.largestPiece > kLargestPiece) broken.push_back(at + "a piece beyond the bound");
  if (sink.emptyPieces > 0) broken.push_back(at + "empty pieces");
  if (!archive.InBounds(entry) && read.ok()) broken.push_back(at + "out of bounds yet read");
}

void CheckCommands(const std::filesystem::path& path, uint32_t entryCount,
                   std::vector<std::string>& broken) {
  std::ostringstream out, err;
  cli::Console console{out, err};
  cli::ListOptions list;
  list.archive = path.string();
  list.json = true;
  if (cli::RunList(list, console) != 0) broken.push_back("list failed on an archive that opens");
  // With exceptions turned off, text that is not JSON comes back as a discarded value, which
  // becomes a broken promise instead of ending the run.
  const nlohmann::json listing = nlohmann::json::parse(out.str(), nullptr, false);
  if (listing.is_discarded() || listing["entries"].size() != entryCount) {
    broken.push_back("list --json wrote no JSON of every entry");
  }
  std::ostringstream verifyOut;
  cli::Console verifyConsole{verifyOut, err};
  const int verified = cli::RunVerify(cli::VerifyOptions{path.string(), ""}, verifyConsole);
  // An archive that opens may still hold damaged entries, so both 0 and 1 are accepted here,
  // whereas list has to end with 0.
  if (verified != 0 && verified != 1) broken.push_back("verify ended with " + std::to_string(verified));
  if (!verifyOut.str().starts_with(std::to_string(entryCount) + " entries, ")) {
    broken.push_back("verify's summary: " + verifyOut.str());
  }
}

}  // namespace

std::vector<std::string> BrokenReadPromises(const std::filesystem::path& path) {
  std::vector<std::string> broken;
  const Result<format::Archive> archive = format::Archive::Open(path);
  if (!archive) {
    if (archive.error().message.empty()) broken.push_back("a refusal without words");
    return broken;
  }
  const uint32_t count = archive->entryCount();
  if (count == 0) broken.push_back("an archive without entries opened");
  // The same file read with each of the other inflaters.
  std::vector<format::Archive> others;
  for (const format::InflaterKind kind : format::BuiltInflaters().subspan(1)) {
    Result<format::Archive> other = format::Archive::Open(path, kind);
    if (!other) {
      broken.push_back("opens with one inflater and not with " + std::string(format::InflaterName(kind)));
      continue;
    }
    others.push_back(std::move(other).value());
  }
  for (uint32_t position = 0; position < std::min(count, kEntriesRead); ++position) {
    CheckEntry(archive.value(), others, position, broken);
  }
  CheckCommands(path, count, broken);
  return broken;
}

}  // namespace btdx::fuzzing
