// One inflation of a packed entry's stream in progress, from the stream's
// start or from a restart point kept before, that can say where it stands
// as bytes from which another inflation goes on later: what reads at any
// offset of a packed entry stand on. Each kind of inflater has its own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "format/inflater.h"
#include "format/inflaters.h"

namespace btdx::mount {

class StreamCursor {
 public:
  virtual ~StreamCursor() = default;

  // As format::Inflater's: input not taken comes again in the next call's;
  // `ended` once the stream's checksum was checked.
  virtual format::Inflater::Step Inflate(std::span<const char> input, std::span<char> output) = 0;
  // Where the stream stands now, as bytes from which ResumeCursor goes on,
  // fed from the first input byte not yet taken; empty where this kind
  // cannot stop (zlib's between two blocks alone, ISA-L's anywhere).
  virtual std::string Save() const = 0;
};

// A cursor at the start of a stream; null without memory, or when the kind
// is not built in.
std::unique_ptr<StreamCursor> StartCursor(format::InflaterKind kind);
// A cursor that goes on from what Save gave, with a cursor of the same kind.
std::unique_ptr<StreamCursor> ResumeCursor(format::InflaterKind kind, std::string_view saved);

}  // namespace btdx::mount
