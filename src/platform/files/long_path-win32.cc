#include "platform/files/long_path-win32.h"

#include <windows.h>

namespace btdx::platform {
namespace {

constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kLongUncPrefix = u"\\\\?\\UNC\\";

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// "\\?\..." and "\\.\..." name the system's namespaces directly.
bool IsLongOrDeviceForm(std::u16string_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3]);
}

bool IsNetworkPath(std::u16string_view path) {
  return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

bool IsDrivePath(std::u16string_view path) {
  return path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && path[2] == u'\\';
}

std::u16string WithLongPrefix(std::u16string_view absolute) {
  if (IsNetworkPath(absolute)) {
    return std::u16string(kLongUncPrefix) + std::u16string(absolute.substr(2));
  }
  return std::u16string(kLongPrefix) + std::u16string(absolute);
}

// Whether a level of the path is "." or "..", which the long form would take
// as a name.
bool HasDotLevel(std::u16string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string_view level = path.substr(start, end - start);
    if (level == u"." || level == u"..") return true;
    start = end + 1;
  }
  return false;
}

std::u16string WithBackslashes(std::u16string_view path) {
  std::u16string turned(path);
  for (char16_t& unit : turned) {
    if (unit == u'/') unit = u'\\';
  }
  return turned;
}

// The system's absolute form of a relative path, resolved against the
// current folder (and drive); empty when it has none.
std::u16string AbsolutePathOf(std::u16string_view path) {
  const std::wstring relative(path.begin(), path.end());
  const DWORD needed = ::GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::u16string absolute(needed, u'\0');
  const DWORD length = ::GetFullPathNameW(relative.c_str(), needed,
                                          reinterpret_cast<wchar_t*>(absolute.data()), nullptr);
  if (length == 0 || length >= needed) return {};
  absolute.resize(length);
  return absolute;
}

}  // namespace

std::u16string LongPathOf(std::u16string_view path) {
  if (path.empty() || path[0] == u'.' || IsLongOrDeviceForm(path)) return std::u16string(path);
  // The long form takes every character as it stands, where the system
  // otherwise reads "/" as a separator and resolves "." and "..": a full
  // path gets the same reading before its prefix.
  if ((IsDrivePath(path) || IsNetworkPath(path)) && !HasDotLevel(path)) {
    return WithLongPrefix(WithBackslashes(path));
  }
  const std::u16string absolute = AbsolutePathOf(path);
  if (absolute.empty()) return std::u16string(path);
  return WithLongPrefix(absolute);
}

}  // namespace btdx::platform
