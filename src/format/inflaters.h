// The kinds of inflater that this build has, and the choice among them:
// zlib's everywhere; ISA-L's, several times faster on x86, where the build
// found it (BTDX_ISAL). Readers take the fastest; the tests and the fuzz
// target take each in turn and hold them to the same outcomes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "format/inflater.h"

namespace btdx::format {

enum class InflaterKind { kZlib, kIsal };

// Every kind built in, the fastest first.
std::span<const InflaterKind> BuiltInflaters();
inline InflaterKind FastestInflater() { return BuiltInflaters().front(); }

// Whether an inflater also stops, of itself, where it can save: zlib's
// can only save after a deflate block, and stopping after each costs a
// reader that never saves a few percent; ISA-L's saves anywhere.
enum class SavePoints : uint8_t { kNotNeeded, kWanted };

// A new inflater at the start of a stream; null when there is no memory
// for it or the kind is not built in.
std::unique_ptr<Inflater> NewInflater(InflaterKind kind, SavePoints savePoints = SavePoints::kNotNeeded);
// An inflater that goes on from what an inflater of the same kind saved
// (Inflater::Save), stopping where it can save again; null when `saved` is not such bytes, there is no
// memory, or the kind is not built in.
std::unique_ptr<Inflater> ResumeInflater(InflaterKind kind, std::string_view saved);

// "zlib" or "isal", for messages and the names of tests.
std::string_view InflaterName(InflaterKind kind);

}  // namespace btdx::format
