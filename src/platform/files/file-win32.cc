#include "platform/files/file.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/files/copy_through_buffer.h"
#include "platform/files/long_path-win32.h"

namespace btdx::platform {
namespace {

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Portable(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The system strips trailing dots and blanks from a level before it looks
// at it, so ".. " and "..." may stand for "..": any level made of dots and
// blanks alone, with two dots or more, is taken as a parent level.
bool IsParentLevel(std::string_view level) {
  if (level.find_first_not_of(". ") != std::string_view::npos) return false;
  return std::count(level.begin(), level.end(), '.') >= 2;
}

// The number of a COM or LPT device: a digit, or one of the superscript
// digits that the system takes for one ("COM¹"), as UTF-8 or as the single
// byte of the Western code pages.
bool IsDeviceNumber(std::string_view number) {
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  for (const std::string_view superscript : {"\xb9", "\xb2", "\xb3", "\xc2\xb9", "\xc2\xb2", "\xc2\xb3"}) {
    if (number == superscript) return true;
  }
  return false;
}

// CON, NUL, COM1 and the like name devices in every folder, also with an
// extension or trailing dots and blanks ("nul.txt", "con "): the data would
// go to the device, not into the output folder.
bool IsDeviceName(std::string_view level) {
  const size_t end = level.find_first_of(". ");
  std::string base;
  for (const char c : level.substr(0, end)) base.push_back(LowerAscii(c));
  static constexpr std::array<std::string_view, 6> kDevices = {"con",    "prn",     "aux",
                                                                "nul",    "conin$",  "conout$"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  return base.size() > 3 && (base.starts_with("com") || base.starts_with("lpt")) &&
         IsDeviceNumber(std::string_view(base).substr(3));
}

}  // namespace

char PathSeparator() { return '\\'; }

// A ":" makes a drive prefix ("C:") or names a stream of a file ("a:b");
// neither stays a plain level below the output folder.
LevelFault FaultOfPathLevel(std::string_view level) {
  if (level.find(':') != std::string_view::npos) {
    const char first = static_cast<char>(level[0] | 0x20);
    return level.size() == 2 && level[1] == ':' && first >= 'a' && first <= 'z' ? LevelFault::kDrive
                                                                                : LevelFault::kStream;
  }
  if (IsParentLevel(level)) return LevelFault::kParent;
  return IsDeviceName(level) ? LevelFault::kDevice : LevelFault::kNone;
}

FileHandle OpenFileWide(std::u16string_view path, uint32_t access, uint32_t disposition,
                        uint32_t sharing, uint32_t flags) {
  const std::u16string longPath = LongPathOf(path.substr(0, path.find(u'\0')));
  return Portable(::CreateFileW(reinterpret_cast<const wchar_t*>(longPath.c_str()), access,
                                sharing, nullptr, disposition, flags, nullptr));
}

FileHandle OpenFileForReading(const std::string& path) {
  return Portable(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

FileHandle OpenFileExclusively(const std::string& path) {
  return Portable(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

FileHandle CreateFileForWriting(const std::string& path) {
  return Portable(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(Native(file));
}

int64_t GetFileSize(FileHandle file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Native(file), &size)) return -1;
  return size.QuadPart;
}

int64_t SetFilePosition(FileHandle file, int64_t distance, uint32_t method) {
  const auto bits = static_cast<uint64_t>(distance);
  auto high = static_cast<LONG>(static_cast<uint32_t>(bits >> 32));
  const auto low = static_cast<LONG>(static_cast<uint32_t>(bits));
  // The low half of a good position may equal INVALID_SET_FILE_POINTER; only
  // the error code tells a failure.
  ::SetLastError(NO_ERROR);
  const DWORD newLow = ::SetFilePointer(Native(file), low, &high, method);
  if (newLow == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(high)} << 32) | newLow);
}

int64_t ReadFileInto(FileHandle file, void* buffer, uint32_t count) {
  DWORD got = 0;
  if (!::ReadFile(Native(file), buffer, count, &got, nullptr)) return -1;
  return got;
}

int64_t WriteFileFrom(FileHandle file, const void* bytes, uint32_t count) {
  DWORD written = 0;
  if (!::WriteFile(Native(file), bytes, count, &written, nullptr)) return -1;
  return written;
}

int64_t CopyFileBytes(FileHandle source, FileHandle target, int64_t count) {
  return CopyThroughBuffer(source, target, count);
}

bool MakeDirectory(const std::string& path) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = FALSE;
  return ::CreateDirectoryA(path.c_str(), &attributes) != 0;
}

// The system's message for the error, in the system code page, without the
// full stop and line end that end it; the number when it has no message.
std::string LastFailureReason() {
  const DWORD code = ::GetLastError();
  std::array<char, 512> text{};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  std::string reason(text.data(), length);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' ||
                             reason.back() == '\r' || reason.back() == '\n')) {
    reason.pop_back();
  }
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}

}  // namespace btdx::platform
