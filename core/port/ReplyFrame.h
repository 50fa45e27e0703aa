#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace kkm {

// The check byte shared by the Q47 command set, the register firmware and the programmer
// adapter's answers: the bitwise NOT of the 8-bit sum of the bytes before it.
inline uint8_t notSum8(QByteArrayView bytes) {
    uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return static_cast<uint8_t>(~sum);
}

// Whether the last byte of `frame` is the NOT-sum check of the bytes before it.
inline bool notSumChecked(QByteArrayView frame) {
    return frame.size() >= 2 && static_cast<uint8_t>(frame.back()) == notSum8(frame.chopped(1));
}

// A counted reply: a count n, n bytes and the NOT-sum check of n and the n bytes (the Q47
// command set's answers, the programmer adapter's pass-through answers). True only when `frame`
// is one whole such reply whose n bytes reach at least `need`: a reply shorter than its command
// documents carries no result, whatever its check says.
inline bool countedReplyOk(QByteArrayView frame, int need) {
    if (frame.size() < 2)
        return false;
    const int n = static_cast<uint8_t>(frame[0]);
    return frame.size() == n + 2 && n >= need && notSumChecked(frame);
}

} // namespace kkm
