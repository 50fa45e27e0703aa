/*
 * Holds the 33-key table of the keyboard window, maps the scan matrix's column and row bit to
 * those keys, and splits the firmware's scan stream into triples. keyStates joins the two: a
 * triple's inverted mask picks the column, and its inverted sense byte gives one pressed bit per
 * row. The parser keeps up to two bytes of a started triple between feed calls, so a triple split
 * across reads is still joined.
 */
#include "station/instruments52/KeyStream.h"

namespace kkm::station {

namespace {

constexpr uint32_t kKeyGrey = 9737364;  // RGB 148,148,148
constexpr uint32_t kKeyBlue = 0xFF0000; // clBlue
constexpr uint32_t kKeyRed = 0x0000FF;  // clRed

} // namespace

const std::array<KeyDef, 33>& keyDefs() {
    // Built once, so the pointers that byName and keyAt return into it stay valid.
    static const std::array<KeyDef, 33> keys{{
        {"b0", "0", kKeyGrey, 96, 280, 49, 49, 16, false, false},
        {"b1", "1", kKeyGrey, 96, 224, 49, 49, 16, false, false},
        {"b2", "2", kKeyGrey, 152, 224, 49, 49, 16, false, false},
        {"b3", "3", kKeyGrey, 208, 224, 49, 49, 16, false, false},
        {"b4", "4", kKeyGrey, 96, 168, 49, 49, 16, false, false},
        {"b5", "5", kKeyGrey, 152, 168, 49, 49, 16, false, false},
        {"b6", "6", kKeyGrey, 208, 168, 49, 49, 16, false, false},
        {"b7", "7", kKeyGrey, 96, 112, 49, 49, 16, false, false},
        {"b8", "8", kKeyGrey, 152, 112, 49, 49, 16, false, false},
        {"b9", "9", kKeyGrey, 208, 112, 49, 49, 16, false, false},
        {"b00", "00", kKeyGrey, 152, 280, 49, 49, 16, false, false},
        {"bSep", ".", kKeyGrey, 208, 280, 49, 49, 24, false, false},
        {"b1D", "1д", kKeyGrey, 16, 112, 49, 49, 16, false, true},
        {"b2V", "2в", kKeyGrey, 16, 168, 49, 49, 16, false, true},
        {"b3T", "3т", kKeyGrey, 16, 224, 49, 49, 16, false, true},
        {"b4C", "4с", kKeyGrey, 16, 280, 49, 49, 16, false, true},
        {"bProc", "%", kKeyGrey, 344, 112, 49, 49, 16, false, false},
        {"bVT", "ВТ", kKeyRed, 400, 112, 49, 49, 16, false, true},
        {"bLeft", "< -", kKeyGrey, 344, 168, 49, 49, 19, false, false},
        {"bRight", "- >", kKeyGrey, 400, 168, 49, 49, 19, false, false},
        {"bMult", "X", kKeyGrey, 344, 224, 49, 49, 16, false, false},
        {"bDiv", "/", kKeyGrey, 400, 224, 49, 49, 16, false, false},
        {"bEqu", "=", kKeyGrey, 344, 280, 105, 49, 24, false, false},
        {"bSB", "СБ", kKeyRed, 264, 112, 49, 49, 16, false, true},
        {"bFC", "ФЦ", kKeyBlue, 96, 32, 49, 49, 16, false, true},
        {"bKN", "КН", kKeyBlue, 152, 32, 49, 49, 16, false, true},
        {"bKR", "КР", kKeyBlue, 208, 32, 49, 49, 16, false, true},
        {"bKL", "КЛ", kKeyBlue, 264, 32, 49, 49, 16, false, true},
        {"bKCH", "КЧ", kKeyBlue, 344, 32, 49, 49, 16, false, true},
        {"bKZ", "КЗ", kKeyRed, 400, 32, 49, 49, 16, false, true},
        {"bNL", "НЛ", kKeyBlue, 264, 168, 49, 49, 16, false, true},
        {"bVV", "ВВ", kKeyGrey, 264, 224, 49, 105, 16, false, true},
        {"bProgon", "^", kKeyGrey, 16, 32, 49, 49, 27, true, false},
    }};
    return keys;
}

namespace {

const KeyDef* byName(const char* name) {
    for (const KeyDef& k : keyDefs()) {
        if (qstrcmp(k.name, name) == 0)
            return &k;
    }
    return nullptr;
}

// The matrix: column bit 0-7 (01h ... 80h), row bit 0-4.
const char* const kMatrix[8][5] = {
    {"b0", "b8", "bProc", "bFC", nullptr},   {"b1", "b9", "bVT", "bKN", nullptr},
    {"b2", "b00", "bLeft", "bKR", nullptr},  {"b3", "bSep", "bRight", "bKL", nullptr},
    {"b4", "b1D", "bMult", "bKCH", nullptr}, {"b5", "b2V", "bDiv", "bKZ", nullptr},
    {"b6", "b3T", "bEqu", "bNL", nullptr},   {"b7", "b4C", "bSB", "bVV", "bProgon"},
};

// Only a byte with exactly one bit set has an index: 08h gives 3, while 00h or 0Ch give -1.
int columnIndex(uint8_t column) {
    for (int i = 0; i < 8; ++i) {
        if (column == (1u << i))
            return i;
    }
    return -1;
}

} // namespace

int rowsOfColumn(uint8_t column) {
    const int c = columnIndex(column);
    // Limiting columns other than 80h to 4 rows keeps keyAt off the null entries in the table's
    // fifth row.
    return c < 0 ? 0 : (c == 7 ? 5 : 4);
}

const KeyDef* keyAt(uint8_t column, int row) {
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= rowsOfColumn(column))
        return nullptr;
    // For example, column 04h, row 2 gives kMatrix[2][2], the bLeft key.
    return byName(kMatrix[c][row]);
}

std::vector<KeyState> keyStates(const KeyTriple& triple) {
    std::vector<KeyState> out;
    const uint8_t column = triple.column();
    const uint8_t rows = triple.rows();
    for (int r = 0; r < rowsOfColumn(column); ++r)
        out.push_back({keyAt(column, r), ((rows >> r) & 1) != 0});
    return out;
}

bool KeyStreamParser::isDriveMask(uint8_t mask) {
    // FFh, or exactly one bit clear.
    const uint8_t inv = static_cast<uint8_t>(~mask);
    // inv has at most one bit set exactly when clearing its lowest bit leaves zero. FBh gives inv
    // 04h, and 04h & 03h = 0. F3h gives 0Ch & 0Bh = 08h. For FFh, inv is 0 and the result is 0 as
    // well.
    return (inv & (inv - 1)) == 0;
}

std::vector<KeyTriple> KeyStreamParser::feed(const uint8_t* data, int count) {
    std::vector<KeyTriple> out;
    for (int i = 0; i < count; ++i) {
        // have_ is at most 2 here because a full triple resets it, so the write stays inside buf_.
        buf_[have_++] = data[i];
        // Keep only a prefix that can still start a triple.
        while (have_ > 0) {
            // The third byte, the sense byte, may be anything.
            const bool ok = buf_[0] == 0x00 && (have_ < 2 || isDriveMask(buf_[1]));
            if (ok)
                break;
            // Drops the first byte and retries. For example, in 05h 00h FEh 7Fh the 05h is
            // skipped, and 00h FEh 7Fh becomes the triple {FEh, 7Fh}.
            buf_[0] = buf_[1];
            buf_[1] = buf_[2];
            --have_;
            ++skipped_;
        }
        if (have_ == 3) {
            out.push_back({buf_[1], buf_[2]});
            have_ = 0;
        }
    }
    return out;
}

} // namespace kkm::station
