/*
 * Chooses the cursor class by inflater kind, both for a new stream and for a saved state, and
 * hands a failure to make one on as null.
 */
#include "mount/stream_cursor.h"
#include "mount/zlib_cursor.h"
#ifdef BTDX_ISAL
#include "mount/isal_cursor.h"
#endif

namespace btdx::mount {

std::unique_ptr<StreamCursor> StartCursor(format::InflaterKind kind) {
  switch (kind) {
    case format::InflaterKind::kZlib:
      return ZlibCursor::Start();
    case format::InflaterKind::kIsal:
#ifdef BTDX_ISAL
      if (auto inflater = std::make_unique<format::IsalInflater>(); inflater->ready()) {
        return std::make_unique<IsalCursor>(std::move(inflater));
      }
#endif
      // Reached when the inflater is not ready, or in a build without BTDX_ISAL.
      return nullptr;
  }
  // Reached only by a value outside the enumerators.
  return nullptr;
}

std::unique_ptr<StreamCursor> ResumeCursor(format::InflaterKind kind, std::string_view saved) {
  switch (kind) {
    case format::InflaterKind::kZlib:
      return ZlibCursor::Resume(saved);
    case format::InflaterKind::kIsal:
#ifdef BTDX_ISAL
      if (auto inflater = format::IsalInflater::Resume(saved)) return std::make_unique<IsalCursor>(std::move(inflater));
#endif
      return nullptr;
  }
  return nullptr;
}

}  // namespace btdx::mount
