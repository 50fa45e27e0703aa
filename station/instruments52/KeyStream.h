#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace kkm::station {

// One key of the register's keyboard as the keyboard window draws it.
struct KeyDef {
    const char* name;    // "b0": the panel is "b0_Panel", its label "b0_Label"
    const char* caption; // UTF-8
    uint32_t colour;     // 00BBGGRRh
    int left, top, width, height;
    int fontPixels;
    bool timesFont; // the "^" key's caption in Times New Roman
    bool lettered;  // white shadow under the caption
};

// The 33 keys in the order in which the window releases them all.
const std::array<KeyDef, 33>& keyDefs();

// The key at a column of the matrix (the inverted drive byte, one bit set) and a row bit; null
// where the matrix has no key.
const KeyDef* keyAt(uint8_t column, int row);

// Row bits a column has: 0-3, and 4 in column 80h.
int rowsOfColumn(uint8_t column);

// One reply triple of the firmware's key-matrix scan: 00h, drive mask, sense byte.
struct KeyTriple {
    uint8_t mask = 0xFF;
    uint8_t sense = 0xFF;
    // The driven column: the inverted mask. 00h on the all-high step.
    uint8_t column() const { return static_cast<uint8_t>(~mask); }
    // The rows pulled low by pressed keys.
    uint8_t rows() const { return static_cast<uint8_t>(~sense); }
};

// A key's state as one triple reports it.
struct KeyState {
    const KeyDef* key;
    bool pressed;
};

// The states of the keys of the triple's column, in the order of the matrix table; empty when
// the column is not one of the eight (the all-high step, several bits).
std::vector<KeyState> keyStates(const KeyTriple& triple);

// Splits the scan stream into triples. A triple is taken only where 00h is followed by one of the
// nine drive masks the firmware steps through (FEh ... 7Fh, FFh); any other byte is passed over,
// so a byte lost on the line costs at most the triple it belonged to instead of shifting every
// later one.
class KeyStreamParser {
public:
    // Takes bytes as they arrive; returns the complete triples among them in order.
    std::vector<KeyTriple> feed(const uint8_t* data, int count);
    std::vector<KeyTriple> feed(const QByteArray& bytes) {
        return feed(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
    }
    void reset() { have_ = 0; }
    // Bytes passed over since the start (a measure of line trouble).
    int skipped() const { return skipped_; }

    static bool isDriveMask(uint8_t mask);

private:
    std::array<uint8_t, 3> buf_{};
    int have_ = 0;
    int skipped_ = 0;
};

} // namespace kkm::station
