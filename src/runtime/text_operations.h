// Cutting, searching, splitting and making texts. Pure functions: they never
// change their arguments, and odd counts or positions give the empty value,
// 0 or -1 instead of failing.
#pragma once

#include <cstdint>

#include "platform/text/code_page.h"
#include "runtime/values.h"

namespace btdx {

Text ToText(int32_t number);            // decimal, as "%d"
Text ToText(const ByteBuffer& buffer);  // its bytes up to the first zero
Text TextFromBytes(const void* bytes, int32_t count);

int32_t TextLength(const Text& text);
Text TextLeft(const Text& text, int32_t count);
Text TextRight(const Text& text, int32_t count);
Text SpaceText(int32_t count);

// 1-based position of the last occurrence of `sought`, or -1. Steps byte by
// byte, blind to double-byte characters.
int32_t FindTextReverse(const Text& text, const Text& sought);

// Splits at each occurrence of `separator` that starts a character. A leading
// separator gives an empty first piece, two in a row an empty piece between
// them, and a trailing one no empty last piece.
TextArray SplitText(const Text& text, const Text& separator,
                    platform::CharacterStep step);
TextArray SplitText(const Text& text, const Text& separator);  // system code page

}  // namespace btdx
