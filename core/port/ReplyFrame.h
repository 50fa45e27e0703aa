#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <initializer_list>

namespace kkm {

// The 8-bit sum of the bytes, carries dropped: the check byte of the programmer adapter's
// requests and of the code frames.
inline uint8_t sum8(QByteArrayView bytes) {
    uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

// The check byte shared by the Q47 command set, the register firmware and the programmer
// adapter's answers: the bitwise NOT of the 8-bit sum of the bytes before it.
inline uint8_t notSum8(QByteArrayView bytes) {
    return static_cast<uint8_t>(~sum8(bytes));
}

// Whether the last byte of `frame` is the NOT-sum check of the bytes before it.
inline bool notSumChecked(QByteArrayView frame) {
    return frame.size() >= 2 && static_cast<uint8_t>(frame.back()) == notSum8(frame.chopped(1));
}

// The check byte that closes a counted frame.
enum class FrameCheck {
    NotSum, // the Q47 command set and the register firmware
    Sum,    // the programmer adapter's requests
};

// A counted frame: the body's length, the body, and the check of the length and the body.
inline QByteArray countedFrame(QByteArrayView body, FrameCheck check = FrameCheck::NotSum) {
    QByteArray frame;
    frame.reserve(body.size() + 2);
    frame.append(static_cast<char>(body.size()));
    frame.append(body.data(), body.size());
    frame.append(static_cast<char>(check == FrameCheck::Sum ? sum8(frame) : notSum8(frame)));
    return frame;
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

// The bytes of a request body as written in the code, one value a byte.
inline QByteArray frameBytes(std::initializer_list<uint8_t> bytes) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (uint8_t b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

} // namespace kkm
