// The one error of every layer below the command line: a kind that a
// caller can act on, and a message that a person can read. Functions that
// can fail return it inside a Result; whole-run outcomes and per-entry
// refusals are told apart by the caller's summary, not by the kind.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace btdx {

enum class ErrorCode {
  kIo,               // the system refused to read or write: its words in the message
  kNoSpace,          // the disk, or the user's quota, is full
  kNotFound,         // nothing stands at the path, or no entry has the name
  kExists,           // something stands at the name and was to be kept
  kNotAFolder,       // a level on the way is a file or something else
  kLinkInTheWay,     // a level on the way is a link, never followed
  kNotAnArchive,     // the bytes are no BTDX archive of the general-files kind
  kDamaged,          // the archive contradicts itself: records, names or a stream
  kUnsafeName,       // a stored name that cannot be written safely below a folder
  kRefused,          // refused by the caller's choice (an observer, a sink, an option)
  kStopped,          // the caller asked to stop
  kNoMemory,         // an allocation that the input asked for failed
  kInvalidArgument,  // a value the caller gave makes no sense
  kUnsupported,      // not available on this system or in this build
};

// A short lower-case name of the kind, as messages and bindings show it.
constexpr std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kIo: return "input/output error";
    case ErrorCode::kNoSpace: return "no space left";
    case ErrorCode::kNotFound: return "not found";
    case ErrorCode::kExists: return "exists";
    case ErrorCode::kNotAFolder: return "not a folder";
    case ErrorCode::kLinkInTheWay: return "a link in the way";
    case ErrorCode::kNotAnArchive: return "not an archive";
    case ErrorCode::kDamaged: return "damaged";
    case ErrorCode::kUnsafeName: return "unsafe name";
    case ErrorCode::kRefused: return "refused";
    case ErrorCode::kStopped: return "stopped";
    case ErrorCode::kNoMemory: return "out of memory";
    case ErrorCode::kInvalidArgument: return "invalid argument";
    case ErrorCode::kUnsupported: return "not supported";
  }
  return "unknown error";
}

struct Error {
  ErrorCode code = ErrorCode::kIo;
  std::string message;

  static Error Io(std::string message) { return {ErrorCode::kIo, std::move(message)}; }
  static Error NoSpace(std::string message) { return {ErrorCode::kNoSpace, std::move(message)}; }
  static Error NotFound(std::string message) { return {ErrorCode::kNotFound, std::move(message)}; }
  static Error Exists(std::string message) { return {ErrorCode::kExists, std::move(message)}; }
  static Error NotAFolder(std::string message) { return {ErrorCode::kNotAFolder, std::move(message)}; }
  static Error LinkInTheWay(std::string message) { return {ErrorCode::kLinkInTheWay, std::move(message)}; }
  static Error NotAnArchive(std::string message) { return {ErrorCode::kNotAnArchive, std::move(message)}; }
  static Error Damaged(std::string message) { return {ErrorCode::kDamaged, std::move(message)}; }
  static Error UnsafeName(std::string message) { return {ErrorCode::kUnsafeName, std::move(message)}; }
  static Error Refused(std::string message) { return {ErrorCode::kRefused, std::move(message)}; }
  static Error Stopped(std::string message) { return {ErrorCode::kStopped, std::move(message)}; }
  static Error NoMemory(std::string message) { return {ErrorCode::kNoMemory, std::move(message)}; }
  static Error InvalidArgument(std::string message) {
    return {ErrorCode::kInvalidArgument, std::move(message)};
  }
  static Error Unsupported(std::string message) { return {ErrorCode::kUnsupported, std::move(message)}; }

  // The same kind, with words put before the message ("cannot read X: ...").
  Error Within(std::string_view context) const {
    return {code, std::string(context) + ": " + message};
  }
};

}  // namespace btdx
