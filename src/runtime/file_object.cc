#include "runtime/file_object.h"

#include <algorithm>
#include <vector>

#include "frame/exit_path.h"
#include "platform/file.h"

namespace btdx {
namespace {

struct OpenFile {
  uint64_t id;
  platform::FileHandle handle;
};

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
  list.files.push_back({++list.lastId, handle});
  return FileObject{list.lastId};
}

uint32_t SeekFileObject(FileObject file, int32_t distance) {
  const OpenFile* open = Find(file);
  if (!open) return 0;
  const int64_t position =
      platform::SetFilePosition(open->handle, distance, platform::kMoveFromStart);
  return position < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(position);
}

bool ReadIntoVariables(FileObject file, std::span<int32_t> variables) {
  const OpenFile* open = Find(file);
  if (!open || variables.empty()) return open != nullptr;
  // One read for all the values: a short read means the file ended there,
  // exactly as when each value is read on its own.
  std::vector<uint8_t> bytes(variables.size() * 4);
  const int64_t obtained = platform::ReadFileInto(open->handle, bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()));
  if (obtained < 0) {
    variables[0] = 0;
    return false;
  }
  bytes.resize(static_cast<size_t>(obtained));
  for (size_t i = 0; i < variables.size(); ++i) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4 && 4 * i + b < bytes.size(); ++b) {
      value |= uint32_t{bytes[4 * i + b]} << (8 * b);
    }
    variables[i] = static_cast<int32_t>(value);
  }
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
