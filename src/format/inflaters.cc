/*
 * Makes inflaters by kind and lists the kinds compiled in; list and switch hang on the same
 * BTDX_ISAL test, so they must change together.
 */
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

template <typename Kind>
std::unique_ptr<Inflater> IfReady(std::unique_ptr<Kind> inflater) {
  // An inflater that is not ready is destroyed here, and NewInflater's caller gets null.
  if (!inflater->ready()) return nullptr;
  return inflater;
}

}  // namespace

std::span<const InflaterKind> BuiltInflaters() { return kBuilt; }

std::unique_ptr<Inflater> NewInflater(InflaterKind kind) {
  switch (kind) {
    case InflaterKind::kZlib:
      return IfReady(std::make_unique<ZlibInflater>());
    case InflaterKind::kIsal:
#ifdef BTDX_ISAL
      return IfReady(std::make_unique<IsalInflater>());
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
