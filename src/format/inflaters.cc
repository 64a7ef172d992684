#include "format/inflaters.h"

#include <array>

#include "format/zlib_inflater.h"
#ifdef BTDX_ISAL
#include "format/isal_inflater.h"
#endif

namespace btdx::format {
namespace {

#ifdef BTDX_ISAL
// FastestInflater takes the front element, so this order decides which one it picks.
constexpr std::array kBuilt{InflaterKind::kIsal, InflaterKind::kZlib};
#else
constexpr std::array kBuilt{InflaterKind::kZlib};
#endif

}  // namespace

std::span<const InflaterKind> BuiltInflaters() { return kBuilt; }

std::unique_ptr<Inflater> NewInflater(InflaterKind kind, SavePoints savePoints) {
  switch (kind) {
    case InflaterKind::kZlib:
      return ZlibInflater::Start(savePoints == SavePoints::kWanted);
    case InflaterKind::kIsal:
#ifdef BTDX_ISAL
      if (auto inflater = std::make_unique<IsalInflater>(); inflater->ready()) return inflater;
#endif
      return nullptr;
  }
  return nullptr;
}

std::unique_ptr<Inflater> ResumeInflater(InflaterKind kind, std::string_view saved) {
  switch (kind) {
    case InflaterKind::kZlib:
      return ZlibInflater::Resume(saved);
    case InflaterKind::kIsal:
#ifdef BTDX_ISAL
      return IsalInflater::Resume(saved);
#else
      return nullptr;
#endif
  }
  return nullptr;
}

std::string_view InflaterName(InflaterKind kind) {
  return kind == InflaterKind::kIsal ? "isal" : "zlib";
}

}  // namespace btdx::format
