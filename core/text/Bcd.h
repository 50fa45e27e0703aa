#pragma once

#include <cstdint>

// Packed BCD as the register's chips and the EKLZ keep numbers: two decimal digits a byte, the
// tens in the high nibble.
namespace kkm::bcd {

// Whether both nibbles are decimal digits.
inline bool valid(uint8_t b) {
    return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}

// The number 0..99 the byte holds; -1 when a nibble is above 9.
inline int value(uint8_t b) {
    return valid(b) ? (b >> 4) * 10 + (b & 0x0F) : -1;
}

// The last two decimal digits of `v` (0 or more) as one byte.
inline uint8_t pack(int v) {
    return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

} // namespace kkm::bcd
