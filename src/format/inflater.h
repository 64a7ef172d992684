// One zlib stream (RFC 1950) being inflated, fed and drained in pieces of
// the caller's choosing: memory stays the same whatever the stream's length.
// An inflation can say where it stands, as bytes from which another goes on
// later (inflaters.h: ResumeInflater): what reads at any offset of a packed
// entry stand on. Every kind of inflater (inflaters.h) checks the same
// things and reports the same outcomes for the same stream; they differ in
// speed, and in where they can stop.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace btdx::format {

class Inflater {
 public:
  virtual ~Inflater() = default;

  struct Step {
    size_t consumed = 0;  // bytes of the input taken
    size_t produced = 0;  // bytes put at the start of the output
    bool ended = false;   // the stream's end (and its checksum) was reached
    std::string broken;   // non-empty: why the stream cannot go on
  };
  // Inflates from `input` into `output` until one of them is used up, the
  // stream ends, or (zlib's, where save points are wanted) a deflate block
  // ends. Input after the stream's checksum is never taken; input not
  // taken comes again, first, in the next call's.
  virtual Step Inflate(std::span<const char> input, std::span<char> output) = 0;
  // Where the stream stands now, as bytes from which ResumeInflater goes on,
  // fed from the first input byte not yet taken; empty where this kind
  // cannot stop (zlib's between two blocks alone, and only where save
  // points are wanted; ISA-L's anywhere).
  virtual std::string Save() const = 0;
};

}  // namespace btdx::format
