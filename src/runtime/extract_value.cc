/*
 * Decodes one value through a single routine shared by the three ExtractValue overloads, which
 * differ in where the position comes from and whether it moves. Passing the same cursor again
 * reads consecutive fields; once it is -1, a further read gives the type's zero and leaves it
 * there. AsNumber and AsText unwrap the result.
 */
#include "runtime/extract_value.h"

#include <algorithm>

#include "frame/fatal_errors.h"
#include "runtime/byte_operations.h"
#include "runtime/text_operations.h"

namespace btdx {
namespace {

int32_t Width(ValueType type) {
  switch (type) {
    case ValueType::kInt16: return 2;
    case ValueType::kInt32: return 4;
    case ValueType::kInt64: return 8;
    case ValueType::kText: return 0;
  }
  return 0;
}

Value Zero(ValueType type) {
  switch (type) {
    case ValueType::kInt16: return int16_t{0};
    case ValueType::kInt32: return int32_t{0};
    case ValueType::kInt64: return int64_t{0};
    case ValueType::kText: return Text();
  }
  return Text();
}

Value Read(const ByteBuffer& buffer, ValueType type, int32_t position, int32_t* cursor) {
  const int64_t start = int64_t{position} - 1;
  if (start < 0 || start >= buffer.Length()) {
    if (cursor) *cursor = -1;
    return Zero(type);
  }
  const auto at = static_cast<int32_t>(start);
  Value value;
  int64_t advance;
  if (type == ValueType::kText) {
    Text text = TextFromBytes(buffer.Data() + at, buffer.Length() - at);
    // The extra one steps over the byte that ends the text.
    advance = text.Length() + 1;
    value = std::move(text);
  } else {
    // A number cut off by the buffer's end is still read, its missing high bytes as 0: a 32-bit
    // read on a last byte of 0x7F gives 127.
    const uint64_t bits = LittleEndianAt(buffer, at, Width(type));
    advance = Width(type);
    if (type == ValueType::kInt16) value = static_cast<int16_t>(bits);
    else if (type == ValueType::kInt32) value = static_cast<int32_t>(bits);
    else value = static_cast<int64_t>(bits);
  }
  if (cursor) {
    // In 8 bytes, a 32-bit read at 1 moves the cursor to 5, and the next one reaches 9 and stores
    // -1.
    const int64_t next = int64_t{position} + advance;
    *cursor = next > buffer.Length() ? -1 : static_cast<int32_t>(next);
  }
  return value;
}

}  // namespace


Value ExtractValue(const ByteBuffer& buffer, ValueType type) {
  return Read(buffer, type, 1, nullptr);
}

Value ExtractValue(const ByteBuffer& buffer, ValueType type, int32_t position) {
  return Read(buffer, type, position, nullptr);
}

Value ExtractValue(const ByteBuffer& buffer, ValueType type, int32_t* cursor) {
  return Read(buffer, type, *cursor, cursor);
}

int64_t AsNumber(const Value& value) {
  if (const auto* n = std::get_if<int16_t>(&value)) return *n;
  if (const auto* n = std::get_if<int32_t>(&value)) return *n;
  if (const auto* n = std::get_if<int64_t>(&value)) return *n;
  RaiseRuntimeError(kNumberNotObtained);
}

Text AsText(const Value& value) {
  if (const auto* text = std::get_if<Text>(&value)) return *text;
  RaiseRuntimeError(kKindMismatch);
}

}  // namespace btdx
