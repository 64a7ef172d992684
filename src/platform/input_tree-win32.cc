#include "platform/input_tree.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/buffered_copy.h"
#include "platform/long_path-win32.h"
#include "platform/system_message-win32.h"
#include "platform/utf8_text-win32.h"

namespace platform {
namespace {

std::wstring LongWide(const std::filesystem::path& path) {
  const std::u16string longPath = LongPathOf(path.u16string());
  return std::wstring(longPath.begin(), longPath.end());
}

}  // namespace

InputStat StatInput(const std::filesystem::path& path) {
  InputStat result;
  const std::wstring wide = LongWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    result.reason = SystemMessage(::GetLastError());
    return result;
  }
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) {
    result.ok = true;
    result.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                      ? InputKind::kLinkToFolder
                      : InputKind::kFolder;
    return result;
  }
  // A file, or a link to one: opened, which looks through the link.
  const HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.reason = SystemMessage(::GetLastError());
    return result;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = ::GetLastError();
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!known) {
    result.reason = SystemMessage(error);
    return result;
  }
  result.ok = true;
  result.kind = type == FILE_TYPE_DISK ? InputKind::kFile : InputKind::kSpecial;
  result.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  result.device = information.dwVolumeSerialNumber;
  result.index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  return result;
}

bool ListFolder(const std::filesystem::path& path, std::vector<std::string>& names,
                std::string& reason) {
  const std::wstring pattern = LongWide(path / "*");
  WIN32_FIND_DATAW item;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) {
    reason = SystemMessage(::GetLastError());
    return false;
  }
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(item.cFileName));
    if (name != u"." && name != u"..") names.push_back(Utf8FromWide(name));
  } while (::FindNextFileW(search, &item));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    reason = SystemMessage(error);
    return false;
  }
  return true;
}

bool ListFolderItems(const std::filesystem::path& path, std::vector<InputItem>& items,
                     std::string& reason) {
  std::vector<std::string> names;
  if (!ListFolder(path, names, reason)) return false;
  for (std::string& name : names) {
    InputStat stat = StatInput(path / std::filesystem::path(WideFromUtf8(name)));
    items.push_back({std::move(name), std::move(stat)});
  }
  return true;
}

InputFile::InputFile(InputFile&& other) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept = default;
InputFile::~InputFile() = default;

InputFile InputFile::Open(const std::filesystem::path& path, std::string& reason) {
  InputFile file;
  file.readable_ = ReadableFile::Open(path, reason);
  return file;
}

bool InputFile::isOpen() const { return readable_.isOpen(); }

int64_t InputFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  return readable_.ReadAt(offset, buffer);
}

int64_t InputFile::CopyInto(uint64_t offset, uint64_t count, PendingFile& target,
                            uint64_t targetOffset) const {
  return CopyThroughBuffer([this](uint64_t at, std::span<char> buffer) { return ReadAt(at, buffer); },
                           offset, count, target, targetOffset);
}

}  // namespace platform
