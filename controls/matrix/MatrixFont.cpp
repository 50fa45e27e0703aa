#include "controls/matrix/MatrixFont.h"

#include <cstddef>

namespace kkm {

namespace {

struct GlyphSource {
    int index;
    std::array<uint8_t, 2> codes; // the character codes that select the glyph; 0 ends the list
    const char* rows;             // rows 1 to 8, top to bottom, each five dots left to right
};

// The font as drawn: # is a lit dot, . an unlit one.
// clang-format off
constexpr GlyphSource FontSource[MatrixGlyphCount] = {
    {0, {0x20}, "..... ..... ..... ..... ..... ..... ..... ....."}, // space; also every code without a glyph
    {1, {0x30}, ".###. #...# #..## #.#.# ##..# #...# .###. ....."}, // 0
    {2, {0x31}, "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. ....."}, // 1
    {3, {0x32}, ".###. #...# ....# ...#. ..#.. .#... ##### ....."}, // 2
    {4, {0x33}, "##### ...#. ..#.. ...#. ....# #...# .###. ....."}, // 3
    {5, {0x34}, "...#. ..##. .#.#. #..#. ##### ...#. ...#. ....."}, // 4
    {6, {0x35}, "##### #.... ####. ....# ....# #...# .###. ....."}, // 5
    {7, {0x36}, "..##. .#... #.... ####. #...# #...# .###. ....."}, // 6
    {8, {0x37}, "##### ....# ...#. ..#.. .#... .#... .#... ....."}, // 7
    {9, {0x38}, ".###. #...# #...# .###. #...# #...# .###. ....."}, // 8
    {10, {0x39}, ".###. #...# #...# .#### ....# ...#. .##.. ....."}, // 9
    {11, {0x41, 0xC0}, ".###. #...# #...# #...# ##### #...# #...# ....."}, // A, А
    {12, {0x42, 0xC2}, "####. #...# #...# ####. #...# #...# ####. ....."}, // B, В
    {13, {0x43, 0xD1}, ".###. #...# #.... #.... #.... #...# .###. ....."}, // C, С
    {14, {0x44}, "###.. #..#. #...# #...# #...# #..#. ###.. ....."}, // D
    {15, {0x45, 0xC5}, "##### #.... #.... ####. #.... #.... ##### ....."}, // E, Е
    {16, {0x46}, "##### #.... #.... ####. #.... #.... #.... ....."}, // F
    {17, {0x47}, ".###. #...# #.... #.### #...# #...# .#### ....."}, // G
    {18, {0x48, 0xCD}, "#...# #...# #...# ##### #...# #...# #...# ....."}, // H, Н
    {19, {0x49}, ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....."}, // I
    {20, {0x4A}, "..### ...#. ...#. ...#. ...#. #..#. .##.. ....."}, // J
    {21, {0x4B, 0xCA}, "#...# #..#. #.#.. ##... #.#.. #..#. #...# ....."}, // K, К
    {22, {0x4C}, "#.... #.... #.... #.... #.... #.... ##### ....."}, // L
    {23, {0x4D, 0xCC}, "#...# ##.## #.#.# #.#.# #...# #...# #...# ....."}, // M, М
    {24, {0x4E}, "#...# #...# ##..# #.#.# #..## #...# #...# ....."}, // N
    {25, {0x4F, 0xCE}, ".###. #...# #...# #...# #...# #...# .###. ....."}, // O, О
    {26, {0x50, 0xD0}, "####. #...# #...# ####. #.... #.... #.... ....."}, // P, Р
    {27, {0x51}, ".###. #...# #...# #...# #.#.# #..#. .##.# ....."}, // Q
    {28, {0x52}, "####. #...# #...# ####. #.#.. #..#. #...# ....."}, // R
    {29, {0x53}, ".#### #.... #.... .###. ....# ....# ####. ....."}, // S
    {30, {0x54, 0xD2}, "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."}, // T, Т
    {31, {0x55}, "#...# #...# #...# #...# #...# #...# .###. ....."}, // U
    {32, {0x56}, "#...# #...# #...# #...# #...# .#.#. ..#.. ....."}, // V
    {33, {0x57}, "#...# #...# #...# #...# #.#.# #.#.# .#.#. ....."}, // W
    {34, {0x58, 0xD5}, "#...# #...# .#.#. ..#.. .#.#. #...# #...# ....."}, // X, Х
    {35, {0x59}, "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ....."}, // Y
    {36, {0x5A}, "##### ....# ...#. ..#.. .#... #.... ##### ....."}, // Z
    {37, {0xC1}, "##### #...# #.... ####. #...# #...# ####. ....."}, // Б
    {38, {0xC3}, "##### #...# #.... #.... #.... #.... #.... ....."}, // Г
    {39, {0xA8}, ".#.#. ..... ####. #.... ####. #.... ####. ....."}, // Ё
    {40, {0xC6}, "#.#.# #.#.# #.#.# .###. #.#.# #.#.# #.#.# ....."}, // Ж
    {41, {0xC7}, "####. ....# ....# .###. ....# ....# ####. ....."}, // З
    {42, {0xC8}, "#...# #...# #..## #.#.# ##..# #...# #...# ....."}, // И
    {43, {0xC9}, ".#.#. ..#.. #...# #..## #.#.# ##..# #...# ....."}, // Й
    {44, {0xCB}, ".#### ..#.# ..#.# ..#.# ..#.# #.#.# .#..# ....."}, // Л
    {45, {0xCF}, "##### #...# #...# #...# #...# #...# #...# ....."}, // П
    {46, {0xD3}, "#...# #...# #...# .#.#. ..#.. .#... #.... ....."}, // У
    {47, {0xD4}, "..#.. .###. #.#.# #.#.# #.#.# .###. ..#.. ....."}, // Ф
    {48, {0xD7}, "#...# #...# #...# .#### ....# ....# ....# ....."}, // Ч
    {49, {0xD8}, "#.#.# #.#.# #.#.# #.#.# #.#.# #.#.# ##### ....."}, // Ш
    {50, {0xDA}, "##... .#... .#... .###. .#..# .#..# .###. ....."}, // Ъ
    {51, {0xDB}, "#...# #...# #...# ##..# #.#.# #.#.# ##..# ....."}, // Ы
    {52, {0xDD}, ".###. #...# ....# ..### ....# #...# .###. ....."}, // Э
    {53, {0xDE}, "#..#. #.#.# #.#.# ###.# #.#.# #.#.# #..#. ....."}, // Ю
    {54, {0xDF}, ".#### #...# #...# .#### ..#.# .#..# #...# ....."}, // Я
    {55, {0xC4}, ".#### ..#.# ..#.# ..#.# .#..# #...# ##### #...#"}, // Д
    {56, {0xD6}, "#...# #...# #...# #...# #...# #...# ##### ....#"}, // Ц
    {57, {0xD9}, "#.#.# #.#.# #.#.# #.#.# #.#.# #.#.# ##### ....#"}, // Щ
    {58, {0xDC}, "..... ..... #.... #.... ###.. #..#. ###.. ....."}, // Ь
    {59, {0x2E}, "..... ..... ..... ..... ..... .##.. .##.. ....."}, // .
    {60, {0x2D}, "..... ..... ..... ##### ..... ..... ..... ....."}, // -
    {61, {0x3D}, "..... ..... ##### ..... ##### ..... ..... ....."}, // =
    {62, {0x7C}, "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."}, // vertical bar
    {63, {0xFF}, "##### ##### ##### ##### ##### ##### ##### #####"}, // all dots lit
};
// clang-format on

// Parses one glyph's rows: eight groups of five dots, separated by single spaces. A malformed
// row is a compile-time error, since the font is parsed when the program is compiled.
constexpr MatrixGlyph ParseGlyph(const char* rows) {
    MatrixGlyph glyph{};
    std::size_t pos = 0;
    for (int r = 0; r < MatrixRows; ++r) {
        if (r > 0 && rows[pos++] != ' ')
            throw "rows are separated by one space";
        for (int c = 0; c < MatrixColumns; ++c) {
            const char dot = rows[pos++];
            if (dot != '#' && dot != '.')
                throw "a dot is # or .";
            glyph[r * MatrixColumns + c] = dot == '#' ? 1 : 0;
        }
    }
    if (rows[pos] != '\0')
        throw "a glyph has eight rows";
    return glyph;
}

constexpr std::array<MatrixGlyph, MatrixGlyphCount> BuildFont() {
    std::array<MatrixGlyph, MatrixGlyphCount> font{};
    for (int i = 0; i < MatrixGlyphCount; ++i) {
        if (FontSource[i].index != i)
            throw "glyphs stand in the order of their numbers";
        font[i] = ParseGlyph(FontSource[i].rows);
    }
    return font;
}

constexpr std::array<uint8_t, 256> BuildCodeMap() {
    std::array<uint8_t, 256> map{}; // everything not listed selects the blank glyph
    std::array<bool, 256> listed{};
    for (const GlyphSource& g : FontSource) {
        for (uint8_t code : g.codes) {
            if (code == 0)
                break;
            if (listed[code])
                throw "a code selects one glyph";
            listed[code] = true;
            map[code] = uint8_t(g.index);
        }
    }
    return map;
}

constexpr std::array<MatrixGlyph, MatrixGlyphCount> Font = BuildFont();
constexpr std::array<uint8_t, 256> CodeMap = BuildCodeMap();

} // namespace

const MatrixGlyph& MatrixFontGlyph(int index) {
    return Font[index >= 0 && index < MatrixGlyphCount ? index : MatrixBlankGlyph];
}

int MatrixGlyphIndex(uint8_t code) {
    return CodeMap[code];
}

MatrixDotMetrics MatrixDotSize(int width) {
    const int dot = width / 5;
    const int gap = dot <= 20 ? 1 : dot <= 50 ? 2 : 3;
    return {dot, gap};
}

Rect MatrixDotRect(const MatrixDotMetrics& m, int row, int column) {
    const int x = column * (m.dot + m.gap);
    const int y = row * (m.dot + m.gap);
    return {x, y, x + m.dot, y + m.dot};
}

} // namespace kkm
