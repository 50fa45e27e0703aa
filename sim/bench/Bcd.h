#pragma once

#include <QByteArray>

#include <cstdint>

namespace kkm::sim {

// Packed BCD as the bench's chips keep numbers: two decimal digits a byte, tens in the high
// nibble.

inline bool isBcd(uint8_t b) {
    return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}
inline int fromBcd(uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}
// The last two decimal digits of `v` (0 or more).
inline uint8_t toBcd(int v) {
    return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}
// `value` in `bytes` BCD bytes of `out` from `at` on, most significant first (`out` holds them).
inline void putBcd(QByteArray& out, int at, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[at + i] = static_cast<char>(toBcd(static_cast<int>(value % 100)));
        value /= 100;
    }
}

} // namespace kkm::sim
