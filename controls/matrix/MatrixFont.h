#pragma once

#include "controls/common/Rect.h"

#include <array>
#include <cstdint>

namespace kkm {

// The built-in font of the dot-matrix cell: 64 glyphs of 5 x 8 dots. Glyph 0 is blank and
// glyph 63 has every dot lit.
constexpr int MatrixColumns = 5;
constexpr int MatrixRows = 8;
constexpr int MatrixGlyphCount = 64;
constexpr int MatrixBlankGlyph = 0;
constexpr int MatrixAllDotsGlyph = 63;

// A glyph's dots row by row, top row first, five to a row, left to right: 1 lit, 0 unlit.
using MatrixGlyph = std::array<uint8_t, MatrixColumns * MatrixRows>;

// Glyph `index` (0 to 63) of the font.
const MatrixGlyph& MatrixFontGlyph(int index);

// The glyph that a character code (Windows-1251) selects. Codes without a glyph of their own
// select the blank glyph 0; the Cyrillic letters that look like Latin ones share the Latin glyphs.
int MatrixGlyphIndex(uint8_t code);

// Dot size and gap for a cell of the given width: the dot is width div 5; the gap is 1 for dots
// up to 20 pixels, 2 up to 50 and 3 above.
struct MatrixDotMetrics {
    int dot = 0;
    int gap = 0;
    friend constexpr bool operator==(const MatrixDotMetrics&, const MatrixDotMetrics&) = default;
};
MatrixDotMetrics MatrixDotSize(int width);

// The rectangle of the dot in `row` and `column` for those metrics.
Rect MatrixDotRect(const MatrixDotMetrics& metrics, int row, int column);

} // namespace kkm
