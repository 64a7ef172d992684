#include "runtime/file_object.h"

#include <algorithm>
#include <vector>

#include "frame/exit_path.h"
#include "platform/files/file.h"

namespace btdx {
namespace {

// Records are read in order, a few dozen bytes at a time: reading ahead in
// larger pieces saves a system call per record and yields the same values.
constexpr size_t kReadAhead = 64 * 1024;

struct OpenFile {
  uint64_t id;
  platform::FileHandle handle;
  std::vector<uint8_t> ahead;  // bytes read from the file and not yet used
  size_t used = 0;
};

// Makes at least `wanted` bytes available unless the file ends first. False
// when the read failed and nothing is available.
bool ReadAhead(OpenFile& file, size_t wanted) {
  if (file.ahead.size() - file.used >= wanted) return true;
  file.ahead.erase(file.ahead.begin(), file.ahead.begin() + static_cast<std::ptrdiff_t>(file.used));
  file.used = 0;
  const size_t kept = file.ahead.size();
  file.ahead.resize(kept + std::max(wanted, kReadAhead));
  const int64_t obtained = platform::ReadFileInto(file.handle, file.ahead.data() + kept,
                                                  static_cast<uint32_t>(file.ahead.size() - kept));
  file.ahead.resize(kept + static_cast<size_t>(std::max<int64_t>(obtained, 0)));
  return obtained >= 0 || kept > 0;
}

// Most recently opened first.
struct OpenFileList {
  std::vector<OpenFile> files;  // newest at the back
  uint64_t lastId = 0;
};

OpenFileList& List() {
  static OpenFileList list;
  return list;
}

OpenFile* Find(FileObject file) {
  auto& files = List().files;
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const OpenFile& f) { return f.id == file.id; });
  return found == files.end() ? nullptr : &*found;
}

}  // namespace

FileObject OpenFileObject(const Text& fileName) {
  const platform::FileHandle handle = platform::OpenFileForReading(fileName.Bytes());
  if (handle == platform::kInvalidFile) return {};
  OpenFileList& list = List();
  if (list.files.empty()) SetOpenFileHook(CloseAllFileObjects);
  list.files.push_back({++list.lastId, handle, {}, 0});
  return FileObject{list.lastId};
}

uint32_t SeekFileObject(FileObject file, int32_t distance) {
  OpenFile* open = Find(file);
  if (!open) return 0;
  open->ahead.clear();
  open->used = 0;
  const int64_t position =
      platform::SetFilePosition(open->handle, distance, platform::kMoveFromStart);
  return position < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(position);
}

bool ReadIntoVariables(FileObject file, std::span<int32_t> variables) {
  OpenFile* open = Find(file);
  if (!open || variables.empty()) return open != nullptr;
  const size_t wanted = variables.size() * 4;
  if (!ReadAhead(*open, wanted)) {
    variables[0] = 0;
    return false;
  }
  // Fewer bytes than wanted means the file ended there: the value it ended
  // in keeps the bytes that came as its low bytes, and the rest are 0.
  const size_t available = std::min(wanted, open->ahead.size() - open->used);
  const uint8_t* bytes = open->ahead.data() + open->used;
  for (size_t i = 0; i < variables.size(); ++i) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4 && 4 * i + b < available; ++b) {
      value |= uint32_t{bytes[4 * i + b]} << (8 * b);
    }
    variables[i] = static_cast<int32_t>(value);
  }
  open->used += available;
  return true;
}

void CloseFileObject(FileObject file) {
  auto& files = List().files;
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const OpenFile& f) { return f.id == file.id; });
  if (found == files.end()) return;
  const platform::FileHandle handle = found->handle;
  files.erase(found);
  if (files.empty()) SetOpenFileHook(nullptr);
  platform::CloseFile(handle);
}

void CloseAllFileObjects() {
  std::vector<OpenFile> files = std::move(List().files);
  List().files.clear();
  SetOpenFileHook(nullptr);
  for (auto file = files.rbegin(); file != files.rend(); ++file) platform::CloseFile(file->handle);
}

}  // namespace btdx
