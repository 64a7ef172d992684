#include "platform/input_tree.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/buffered_copy.h"
#include "platform/handle_calls-win32.h"
#include "platform/long_path-win32.h"
#include "platform/system_message-win32.h"
#include "platform/utf8_text-win32.h"

namespace platform {
namespace {

HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle Portable(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

// Resetting the handle makes a second call harmless, and a moved-from object has nothing to close.
void Close(FileHandle& handle) {
  if (handle != kInvalidFile) ::CloseHandle(Native(handle));
  handle = kInvalidFile;
}

std::wstring LongWide(const std::filesystem::path& path) {
  // Both character types have 16 bits on Windows, so the units are copied one by one and surrogate
  // pairs survive.
  const std::u16string longPath = LongPathOf(path.u16string());
  return std::wstring(longPath.begin(), longPath.end());
}

std::filesystem::path NameOf(const std::string& utf8) {
  // Widened first, because a path made from a narrow string would be read in the system code page
  // and not as UTF-8.
  const std::u16string wide = WideFromUtf8(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

// A folder held without delete sharing cannot be renamed, removed or
// replaced by a link while it is held: names looked up below it by path
// stay below it.
HANDLE OpenHeldFolder(const std::filesystem::path& path, DWORD flags) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  return ::CreateFileW(LongWide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

btdx::Error Failed(DWORD error) { return btdx::Error::Io(SystemMessage(error)); }
btdx::Error LastFailure() { return Failed(::GetLastError()); }

}  // namespace

btdx::Result<InputStat> StatInput(const std::filesystem::path& path) {
  InputStat result;
  const std::wstring wide = LongWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return LastFailure();
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) {
    result.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                      ? InputKind::kLinkToFolder
                      : InputKind::kFolder;
    return result;
  }
  // A file, or a link to one: opened, which looks through the link.
  const HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastFailure();
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = ::GetLastError();
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!known) return Failed(error);
  result.kind = type == FILE_TYPE_DISK ? InputKind::kFile : InputKind::kSpecial;
  result.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  result.device = information.dwVolumeSerialNumber;
  result.index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  return result;
}

InputFolder::InputFolder(InputFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)), path_(std::move(other.path_)) {}

InputFolder& InputFolder::operator=(InputFolder&& other) noexcept {
  if (this != &other) {
    Close(handle_);
    handle_ = std::exchange(other.handle_, kInvalidFile);
    // The path moves along with the handle: it stays good for lookups because that handle keeps
    // the folder in place.
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFolder::~InputFolder() { Close(handle_); }

bool InputFolder::isOpen() const { return handle_ != kInvalidFile; }

btdx::Result<InputFolder> InputFolder::OpenTop(const std::filesystem::path& path) {
  InputFolder top;
  std::error_code error;
  // The long form takes a path as it is: "/", "." and ".." must be gone.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  if (error) return btdx::Error::Io(error.message());
  // The top is the user's: a link there is followed.
  const HANDLE handle = OpenHeldFolder(absolute, 0);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  top.handle_ = Portable(handle);
  const std::filesystem::path final = FinalPathOf(handle);
  top.path_ = final.empty() ? std::filesystem::path(LongWide(absolute)) : final;
  return top;
}

btdx::Result<InputFolder> InputFolder::OpenFolder(const std::string& name) const {
  InputFolder child;
  const std::filesystem::path path = path_ / NameOf(name);
  // The level itself, never what a reparse point there leads to.
  const HANDLE handle = OpenHeldFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  child.handle_ = Portable(handle);  // closed with `child` on every way out
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastFailure();
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return btdx::Error::LinkInTheWay("a link stands there: not followed");
  }
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Failed(ERROR_DIRECTORY);
  child.path_ = path;
  return child;
}

btdx::Result<InputStat> InputFolder::Stat(const std::string& name) const { return StatInput(path_ / NameOf(name)); }

btdx::Result<std::vector<InputItem>> InputFolder::List() const {
  const std::wstring pattern = LongWide(path_ / "*");
  WIN32_FIND_DATAW item;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) return LastFailure();
  std::vector<std::wstring> names;
  do {
    const std::wstring name(item.cFileName);
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &item));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return Failed(error);
  std::vector<InputItem> items;
  items.reserve(names.size());
  for (const std::wstring& name : names) {
    items.push_back({Utf8FromWide(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())),
                     StatInput(path_ / name)});
  }
  return items;
}

btdx::Result<InputFile> InputFolder::OpenFile(const std::string& name, const InputStat& seen) const {
  InputFile file;
  // Below the held folder, a link at the file's own place is looked
  // through, as the walk did; the file it leads to must be the one seen.
  const HANDLE handle = ::CreateFileW(LongWide(path_ / NameOf(name)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  file.handle_ = Portable(handle);  // closed with `file` on every way out
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastFailure();
  if (::GetFileType(handle) != FILE_TYPE_DISK || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return btdx::Error::Refused(kNoLongerAFile);
  }
  const uint64_t index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  if ((seen.device != 0 || seen.index != 0) &&
      (information.dwVolumeSerialNumber != seen.device || index != seen.index)) {
    return btdx::Error::Refused(kNotTheFileSeen);
  }
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Closed before the other's handle is taken over, or this one would leak.
    Close(handle_);
    handle_ = std::exchange(other.handle_, kInvalidFile);
  }
  return *this;
}

InputFile::~InputFile() { Close(handle_); }

bool InputFile::isOpen() const { return handle_ != kInvalidFile; }

// Each read carries its offset in an OVERLAPPED block: no shared position is
// consulted, so threads may read the same handle at once.
int64_t InputFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  return ReadAtOffset(Native(handle_), offset, buffer);
}

int64_t InputFile::CopyInto(uint64_t offset, uint64_t count, PendingFile& target,
                            uint64_t targetOffset) const {
  // Source and target offsets are separate, so a range may land at another place than it had in
  // the source.
  return CopyThroughBuffer([this](uint64_t at, std::span<char> buffer) { return ReadAt(at, buffer); },
                           offset, count, target, targetOffset);
}

}  // namespace platform
