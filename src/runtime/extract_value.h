// Reading a little-endian number or a text out of a ByteBuffer at a 1-based
// position.
#pragma once

#include <cstdint>
#include <variant>

#include "runtime/values.h"

namespace btdx {

// The kinds that can be read, by their type numbers.
enum class ValueType : int32_t { kInt16 = 2, kInt32 = 3, kInt64 = 4, kText = 10 };

using Value = std::variant<int16_t, int32_t, int64_t, Text>;

// The position is 1 when omitted. With a position variable the read starts
// at its value and moves it past what was read; a read that starts outside
// the buffer, or that ends on or beyond its last byte, leaves it at -1.
Value ExtractValue(const ByteBuffer& buffer, ValueType type);
Value ExtractValue(const ByteBuffer& buffer, ValueType type, int32_t position);
Value ExtractValue(const ByteBuffer& buffer, ValueType type, int32_t* cursor);

// The value as a number (sign-extended) or a text. A value of the other kind
// is the runtime error of a number or text that did not come back as one.
int64_t AsNumber(const Value& value);
Text AsText(const Value& value);

}  // namespace btdx
