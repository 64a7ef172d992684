#include "platform/trees/output_folder.h"

#include <windows.h>

#include "platform/system/handle_calls-win32.h"
#include "platform/files/long_path-win32.h"
#include "platform/trees/output_name-win32.h"
#include "platform/system/system_message-win32.h"
#include "platform/files/temporary_name.h"
#include "platform/text/utf8_escape.h"

#include <algorithm>

namespace btdx::platform {
namespace {

HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle Portable(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

const wchar_t* Wide(const std::filesystem::path& path) { return path.c_str(); }

// A folder held open without delete sharing cannot be renamed, removed or
// replaced by a link while files are written below it.
HANDLE OpenFolder(const std::filesystem::path& path, DWORD flags, DWORD sharing) {
  return ::CreateFileW(Wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, sharing, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

btdx::Error LastFailure() { return FailureOf(::GetLastError()); }

}  // namespace

void OutputFolder::Close() {
  if (handle_ != kInvalidFile) ::CloseHandle(Native(handle_));
  handle_ = kInvalidFile;
}

btdx::Result<OutputFolder> OutputFolder::OpenTop(const std::filesystem::path& path, NameForm form) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return btdx::Error::Io(error.message());
  // The long form takes a path as it is: "/", "." and ".." must be gone.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  if (error) return btdx::Error::Io(error.message());
  const std::u16string longPath = LongPathOf(absolute.u16string());
  OutputFolder top;
  top.path_ = std::filesystem::path(std::wstring(longPath.begin(), longPath.end()));
  // The top is the user's: a link there is followed. It is held without
  // delete sharing for the whole run, and named from here on by its final
  // path, so that neither it nor a link standing for it can be swapped for
  // another folder while files are written below it.
  top.handle_ = Portable(OpenFolder(top.path_, 0, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!top.isOpen()) return LastFailure();
  if (const std::filesystem::path final = FinalPathOf(Native(top.handle_)); !final.empty()) {
    top.path_ = final;
  }
  top.form_ = form;
  return top;
}

btdx::Result<OutputFolder> OutputFolder::OpenChild(std::string_view level) const {
  const std::filesystem::path name = WideNameOf(level, form_);
  if (name.empty()) return btdx::Error::Io("the name cannot be converted to a file name");
  OutputFolder child;
  child.path_ = path_ / name;
  child.form_ = form_;
  if (!::CreateDirectoryW(Wide(child.path_), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastFailure();
  }
  // The level itself, never what a reparse point there leads to.
  const HANDLE handle =
      OpenFolder(child.path_, FILE_FLAG_OPEN_REPARSE_POINT, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  child.handle_ = Portable(handle);
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastFailure();
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return btdx::Error::LinkInTheWay("a folder level is a link");
  }
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return btdx::Error::NotAFolder("a folder level is not a folder");
  }
  return child;
}

bool OutputFolder::Holds(std::string_view name) const {
  const std::filesystem::path wide = WideNameOf(name, form_);
  // The attributes of a link itself: GetFileAttributes does not follow it.
  return !wide.empty() && ::GetFileAttributesW(Wide(path_ / wide)) != INVALID_FILE_ATTRIBUTES;
}

btdx::Result<PendingFile> OutputFolder::CreatePending() const {
  PendingFile file;
  file.folder_ = handle_;
  file.folderPath_ = path_;
  file.form_ = form_;
  for (;;) {
    std::string name = TemporaryName();
    const HANDLE handle = ::CreateFileW(Wide(path_ / name), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file.handle_ = Portable(handle);
      file.temporaryName_ = std::move(name);
      return file;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return LastFailure();
  }
}

namespace {

// The system drops trailing dots and blanks, and takes names without regard
// to case: every letter folded as the file system folds it (its upper-case
// table, which the invariant upper-casing follows), not ASCII alone.
template <NameForm kForm>
std::string_view FoldedKey(std::string_view level, std::string& scratch) {
  const size_t end = level.find_last_not_of(". ");
  const std::string_view kept = level.substr(0, end == std::string_view::npos ? 0 : end + 1);
  const bool ascii = std::all_of(kept.begin(), kept.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  scratch.clear();
  if (ascii) {
    for (char c : kept) scratch += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return scratch;
  }
  std::wstring wide = WideNameOf(kept, kForm).wstring();
  if (wide.empty()) {
    scratch.assign(kept);
    return scratch;
  }
  std::wstring upper(wide.size(), L'\0');
  const int made = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                   static_cast<int>(wide.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (made > 0) wide.assign(upper.data(), static_cast<size_t>(made));
  scratch = EncodeUtf8Escaped(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
  return scratch;
}

}  // namespace

OutputFolder::LevelKey OutputFolder::SameNameKey(NameForm form) {
  return form == NameForm::kUtf8 ? &FoldedKey<NameForm::kUtf8> : &FoldedKey<NameForm::kStoredBytes>;
}

}  // namespace btdx::platform
