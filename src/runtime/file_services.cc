#include "runtime/file_services.h"

namespace btdx {
namespace {

// Owns a handle for the length of one write.
class ScopedHandle {
 public:
  explicit ScopedHandle(platform::FileHandle handle) : handle_(handle) {}
  ~ScopedHandle() { platform::CloseFile(handle_); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  platform::FileHandle Get() const { return handle_; }
  bool IsOpen() const { return handle_ != platform::kInvalidFile; }

 private:
  platform::FileHandle handle_;
};

}  // namespace

bool MakeDirectory(const Text& path) { return platform::MakeDirectory(path.Bytes()); }

bool WriteWholeFile(const Text& fileName, const ByteBuffer& data) {
  const ScopedHandle file(platform::CreateFileForWriting(fileName.Bytes()));
  if (!file.IsOpen()) return false;
  if (data.IsEmpty()) return true;
  return platform::WriteFileFrom(file.Get(), data.Data(),
                                 static_cast<uint32_t>(data.Length())) == data.Length();
}

// The reason is taken before the handle is closed, which may change it.
WriteResult WriteFileFromOpenFile(const Text& fileName, platform::FileHandle source,
                                  int64_t count) {
  const ScopedHandle file(platform::CreateFileForWriting(fileName.Bytes()));
  if (!file.IsOpen()) return {WriteOutcome::kNotCreated, platform::LastFailureReason()};
  if (count <= 0) return {};
  if (platform::CopyFileBytes(source, file.Get(), count) < 0) {
    return {WriteOutcome::kWriteFailed, platform::LastFailureReason()};
  }
  return {};
}

}  // namespace btdx
