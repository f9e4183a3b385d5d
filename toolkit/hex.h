#pragma once
// Numbers as upper-case hexadecimal text, the most significant digit first, for the hex
// viewer's offsets and byte columns.

#include "platform/short_string.h"

#include <cstdint>

namespace tk {

pc::ShortString<2> HexByte(uint8_t value);
pc::ShortString<4> HexWord(uint16_t value);
pc::ShortString<8> HexLong(uint32_t value);

} // namespace tk
