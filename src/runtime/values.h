// The three shared values: Text, ByteBuffer and TextArray. Each owns its
// storage; the empty value and an absent value are the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace btdx {

// Bytes in the system code page that never contain a zero byte: made from
// raw bytes, a Text ends at the first zero among them. Lengths and positions
// count bytes.
class Text {
 public:
  Text() = default;
  Text(const char* bytes) : Text(std::string_view(bytes)) {}  // NOLINT: literals are texts
  explicit Text(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}

  int32_t Length() const { return static_cast<int32_t>(bytes_.size()); }
  bool IsEmpty() const { return bytes_.empty(); }
  std::string_view View() const { return bytes_; }
  const std::string& Bytes() const { return bytes_; }
  const char* CString() const { return bytes_.c_str(); }
  unsigned char At(int32_t zeroBased) const {
    return static_cast<unsigned char>(bytes_[static_cast<size_t>(zeroBased)]);
  }

  Text& operator+=(const Text& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  friend Text operator+(Text left, const Text& right) { return left += right; }
  friend bool operator==(const Text&, const Text&) = default;

 private:
  std::string bytes_;
};

// Bytes in which zero is ordinary content; the length is a signed 32-bit
// count.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ByteBuffer(const void* bytes, int32_t count);

  int32_t Length() const { return static_cast<int32_t>(bytes_.size()); }
  bool IsEmpty() const { return bytes_.empty(); }
  const uint8_t* Data() const { return bytes_.data(); }
  uint8_t* Data() { return bytes_.data(); }
  uint8_t operator[](int32_t zeroBased) const { return bytes_[static_cast<size_t>(zeroBased)]; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Append(const void* bytes, int32_t count);
  void Truncate(int32_t count) { bytes_.resize(static_cast<size_t>(count)); }

  friend bool operator==(const ByteBuffer&, const ByteBuffer&) = default;

 private:
  std::vector<uint8_t> bytes_;
};

// Texts indexed from 1 to Count(); releasing the array releases them all.
class TextArray {
 public:
  int32_t Count() const { return static_cast<int32_t>(elements_.size()); }
  bool IsEmpty() const { return elements_.empty(); }
  const Text& operator[](int32_t oneBased) const {
    return elements_[static_cast<size_t>(oneBased - 1)];
  }
  Text& operator[](int32_t oneBased) { return elements_[static_cast<size_t>(oneBased - 1)]; }
  void Append(Text element) { elements_.push_back(std::move(element)); }
  // Resizes to `count` elements; new ones are empty. A count below zero is
  // the runtime error of a negative array size.
  void Resize(int32_t count);

  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }
  friend bool operator==(const TextArray&, const TextArray&) = default;

 private:
  std::vector<Text> elements_;
};

}  // namespace btdx
