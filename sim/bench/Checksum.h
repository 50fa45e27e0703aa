#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace kkm::sim {

// The check bytes of the frames on the bench's line.

// The sum of `bytes`, modulo 256: the check byte of the programmer adapter's and the code-frame
// monitor's frames.
inline uint8_t sum8(QByteArrayView bytes) {
    uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

// The complement of that sum: the check byte of the register firmware's and the Q47 firmware's
// frames and of the programmer adapter's answers.
inline uint8_t notSum8(QByteArrayView bytes) {
    return static_cast<uint8_t>(~sum8(bytes));
}

} // namespace kkm::sim
