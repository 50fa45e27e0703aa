/*
 * Builds reproducible pseudo-random program images and checks flash contents against them.
 * programImage hashes the name into a 32-bit seed and fills the image from a xorshift generator.
 * It then overwrites the start of the image with the signature and the seed's four bytes, low byte
 * first. holdsWholeProgram reads the seed back, regenerates the pattern and compares everything
 * after the header, so no stored copy of the image is needed.
 */
#include "ProgramImage.h"

#include <cstdint>
#include <cstring>

namespace kkm::sim {

namespace {

uint32_t seedOf(const QString& name) {
    uint32_t x = 2166136261u;
    // Mixes in each UTF-16 code unit of the name with one xor and multiply step.
    for (QChar c : name)
        x = (x ^ c.unicode()) * 16777619u;
    return x;
}

// xorshift32 from `seed`, one byte (the top one) a step.
QByteArray pattern(int size, uint32_t x) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

constexpr int kSeedBytes = 4;

} // namespace

QByteArray programImage(const QByteArray& signature, int size, const QString& name) {
    const uint32_t seed = seedOf(name);
    QByteArray image = pattern(size, seed);
    QByteArray head = signature;
    for (int i = 0; i < kSeedBytes; ++i)
        head.append(static_cast<char>(seed >> (8 * i)));
    // A size shorter than the header keeps only the header's first `size` bytes, so the image
    // never grows past `size`.
    image.replace(0, std::min<qsizetype>(head.size(), size), head.left(size));
    return image;
}

QByteArray fiscalBlockProgramImage() {
    return programImage(QByteArrayLiteral("BENCHSIM:BFP"), 0x800, QStringLiteral("BFP7.bin"));
}

bool holdsWholeProgram(const QByteArray& flash, const QByteArray& signature) {
    const qsizetype head = signature.size() + kSeedBytes;
    if (flash.size() < head || !flash.startsWith(signature))
        return false;
    uint32_t seed = 0;
    for (int i = 0; i < kSeedBytes; ++i)
        seed |= uint32_t(static_cast<uint8_t>(flash[signature.size() + i])) << (8 * i);
    // Pattern byte i does not depend on the length asked for, so an 8 KB flash compares against
    // the first 8 KB of a longer image.
    const QByteArray expected = pattern(static_cast<int>(flash.size()), seed);
    return std::memcmp(flash.constData() + head, expected.constData() + head,
                       static_cast<size_t>(flash.size() - head)) == 0;
}

} // namespace kkm::sim
