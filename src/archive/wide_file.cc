#include "archive/wide_file.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/code_page.h"

namespace btdx {
namespace {

constexpr int64_t kLargestRead = std::numeric_limits<int32_t>::max();
constexpr int64_t kReadPiece = 1 << 20;

std::u16string_view UnitsOf(const ByteBuffer& wide) {
  return {reinterpret_cast<const char16_t*>(wide.Data()),
          static_cast<size_t>(WideLength(wide))};
}

// 0 when unknown (not a regular file, or no position).
int64_t BytesLeftInFile(platform::FileHandle file) {
  const int64_t size = platform::GetFileSize(file);
  const int64_t position = platform::SetFilePosition(file, 0, platform::kMoveFromCurrent);
  return size >= 0 && position >= 0 ? std::max<int64_t>(size - position, 0) : 0;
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
  // The buffer takes room only for the bytes the file holds after the
  // position, and grows piece by piece with what is obtained: a count far
  // beyond the end (a name table said to start past it, for one) then costs
  // no memory, and the result is the same.
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(std::min(wanted, BytesLeftInFile(file.Handle()))));
  int64_t obtained = 0;
  while (obtained < wanted) {
    const int64_t piece = std::min(wanted - obtained, kReadPiece);
    bytes.resize(static_cast<size_t>(obtained + piece));
    const int64_t got = platform::ReadFileInto(file.Handle(), bytes.data() + obtained,
                                               static_cast<uint32_t>(piece));
    if (got > 0) obtained += got;
    if (got < piece) break;
  }
  bytes.resize(static_cast<size_t>(obtained));
  return ByteBuffer(std::move(bytes));
}

void SeekFile64(const WideFile& file, int64_t distance, uint32_t method) {
  if (method > platform::kMoveFromEnd) method = platform::kMoveFromStart;
  platform::SetFilePosition(file.Handle(), distance, method);
}

}  // namespace btdx
