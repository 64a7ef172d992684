#include "platform/files/held_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/files/long_path-win32.h"
#include "platform/system/system_message-win32.h"

namespace btdx::platform {
namespace {

// How long a run waits before it asks again whether to go on waiting.
constexpr DWORD kRetryAfterMilliseconds = 100;

HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool NothingThere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

uint64_t IndexOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
}

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
}

int64_t ModifiedOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<int64_t>(uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32 |
                              information.ftLastWriteTime.dwLowDateTime);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && IndexOf(a) == IndexOf(b);
}

// What the file at `path` is, looked at through a handle opened for that
// alone and closed at once; false with the system's error when it cannot.
bool InformationAt(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& information) {
  const std::u16string longPath = LongPathOf(path.u16string());
  const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(longPath.c_str()),
                                    FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  ::SetLastError(error);
  return known;
}

// The system's lock named after the file: every run that holds the same
// file, in any session, meets the same one. Null when none can be had.
HANDLE LockFor(const BY_HANDLE_FILE_INFORMATION& information) {
  for (const wchar_t* space : {L"Global", L"Local"}) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls\\btdx-held-%08lx-%016llx", space,
                  static_cast<unsigned long>(information.dwVolumeSerialNumber),
                  static_cast<unsigned long long>(IndexOf(information)));
    if (const HANDLE lock = ::CreateMutexW(nullptr, FALSE, name)) return lock;
  }
  return nullptr;
}

// Takes `lock`, waiting while another has it. False when the waiting gave
// up.
bool TakeHold(HANDLE lock, const HeldFile::KeepWaiting& keepWaiting) {
  for (DWORD wait = 0;; wait = kRetryAfterMilliseconds) {
    // Abandoned: a run ended without letting go, and the file is as it left
    // it. A lock that cannot be waited for holds nothing back.
    if (::WaitForSingleObject(lock, wait) != WAIT_TIMEOUT) return true;
    if (keepWaiting && !keepWaiting()) return false;
  }
}

}  // namespace

btdx::Result<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path) {
  return path;
}

btdx::Result<HeldFile> HeldFile::Hold(const std::filesystem::path& path, const KeepWaiting& keepWaiting) {
  for (;;) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!InformationAt(path, information)) {
      const DWORD error = ::GetLastError();
      if (!NothingThere(error)) return btdx::Error::Io(SystemMessage(error));
      return HeldFile();
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return HeldFile();
    HeldFile held;
    if (const HANDLE lock = LockFor(information)) {
      if (!TakeHold(lock, keepWaiting)) {
        ::CloseHandle(lock);
        return btdx::Error::Stopped("the caller asked to stop");
      }
      held.handle_ = reinterpret_cast<FileHandle>(lock);
      // The run that held the file before may have put a new one in its
      // place meanwhile: that one is held instead.
      BY_HANDLE_FILE_INFORMATION named{};
      if (!InformationAt(path, named)) {
        const DWORD error = ::GetLastError();
        if (!NothingThere(error)) return btdx::Error::Io(SystemMessage(error));
        return HeldFile();
      }
      if (!SameFile(named, information)) continue;
      information = named;
    }
    held.known_ = true;
    held.device_ = information.dwVolumeSerialNumber;
    held.index_ = IndexOf(information);
    held.size_ = SizeOf(information);
    held.names_ = information.nNumberOfLinks;
    held.modified_ = ModifiedOf(information);
    return held;
  }
}

bool HeldFile::StillAt(const std::filesystem::path& path) const {
  BY_HANDLE_FILE_INFORMATION now{};
  if (!known_ || !InformationAt(path, now)) return false;
  return now.dwVolumeSerialNumber == device_ && IndexOf(now) == index_ && SizeOf(now) == size_ &&
         ModifiedOf(now) == modified_;
}

btdx::Status HeldFile::PassAccessTo(PendingFile&) const { return btdx::Ok(); }

void HeldFile::LetGo() {
  if (handle_ != kInvalidFile) {
    ::ReleaseMutex(Native(handle_));
    ::CloseHandle(Native(handle_));
  }
  handle_ = kInvalidFile;
  known_ = false;
}

}  // namespace btdx::platform
