// What one step of writing below an output folder came to.
#pragma once

#include <string>

namespace platform {

struct OutputStatus {
  enum class Kind {
    kDone,
    kLinkInTheWay,  // a folder level is a symbolic link (or, on Windows, a reparse point)
    kNotAFolder,    // a folder level is a file or something else
    kExists,        // something stands at the name and was to be kept
    kStopped,       // the caller asked to stop
    kFailed,        // the system refused; `reason` has its words
    kNoSpace,       // the disk (or the user's quota) is full; `reason` has the system's words
  };
  Kind kind = Kind::kDone;
  std::string reason;

  bool ok() const { return kind == Kind::kDone; }
  static OutputStatus Failed(std::string why) { return {Kind::kFailed, std::move(why)}; }
  static OutputStatus NoSpace(std::string why) { return {Kind::kNoSpace, std::move(why)}; }
};

}  // namespace platform
