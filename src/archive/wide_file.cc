#include "archive/wide_file.h"

#include <limits>
#include <string_view>

#include "platform/code_page.h"
#include "runtime/byte_operations.h"

namespace btdx {
namespace {

constexpr int64_t kLargestRead = std::numeric_limits<int32_t>::max();

std::u16string_view UnitsOf(const ByteBuffer& wide) {
  return {reinterpret_cast<const char16_t*>(wide.Data()),
          static_cast<size_t>(WideLength(wide))};
}

}  // namespace

ByteBuffer ToWideText(const Text& text, uint32_t codePage) {
  const std::u16string units = platform::MultiByteToWide(text.View(), codePage);
  ByteBuffer wide;
  for (const char16_t unit : units) {
    if (unit == 0) break;
    const uint8_t bytes[2] = {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)};
    wide.Append(bytes, 2);
  }
  const uint8_t nul[2] = {0, 0};
  wide.Append(nul, 2);
  return wide;
}

int32_t WideLength(const ByteBuffer& wide) {
  int32_t units = 0;
  while (2 * units + 1 < wide.Length() && (wide[2 * units] | wide[2 * units + 1]) != 0) ++units;
  return units;
}

void WideFile::CloseFileHandle() {
  platform::CloseFile(handle_);
  handle_ = platform::kInvalidFile;
}

WideFile OpenFileWide(const ByteBuffer& widePath, uint32_t access, uint32_t disposition,
                      uint32_t sharing, uint32_t flags) {
  return WideFile(platform::OpenFileWide(UnitsOf(widePath), access, disposition, sharing, flags));
}

int64_t GetFileSize64(const WideFile& file) { return platform::GetFileSize(file.Handle()); }

ByteBuffer ReadFileBytes(const WideFile& file, std::optional<int64_t> count) {
  int64_t wanted = count.value_or(0);
  if (wanted <= 0) {
    const int64_t size = platform::GetFileSize(file.Handle());
    if (size >= 0) wanted = size;
  }
  if (wanted > kLargestRead || wanted <= 0) return {};
  ByteBuffer bytes = BlankBytes(static_cast<int32_t>(wanted));
  const int64_t obtained =
      platform::ReadFileInto(file.Handle(), bytes.Data(), static_cast<uint32_t>(wanted));
  if (obtained <= 0) return {};
  bytes.Truncate(static_cast<int32_t>(obtained));
  return bytes;
}

void SeekFile64(const WideFile& file, int64_t distance, uint32_t method) {
  if (method > platform::kMoveFromEnd) method = platform::kMoveFromStart;
  platform::SetFilePosition(file.Handle(), distance, method);
}

}  // namespace btdx
