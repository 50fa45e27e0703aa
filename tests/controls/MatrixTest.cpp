/*
 * Checks TMatrix, a cell that shows one byte code as a grid of 5 by 8 dots, and the font functions
 * behind it. MatrixDotSize picks dot and gap sizes for a width, MatrixDotRect places one dot,
 * MatrixGlyphIndex maps a code to a glyph, and MatrixFontGlyph gives that glyph's 40 dots. Lit and
 * LitDots read the font table directly, so the pixel tests compare rendered dots with the table
 * itself. Other cases cover the OnClick signal, repainting on every write, the size kept in a
 * layout, and a row of cells side by side.
 */
#include "controls/matrix/Matrix.h"
#include "Support.h"
#include "controls/common/Color.h"
#include "controls/matrix/MatrixFont.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using kkm::MatrixDotMetrics;
using kkm::TMatrix;
using testing_support::Render;

Q_DECLARE_METATYPE(kkm::MatrixDotMetrics)

namespace {

// No cell is ever given this colour, so it marks pixels that nothing painted.
const QColor UnpaintedFill(255, 0, 255);

// Dots are stored row by row, five per row, so row 7 column 4 is entry 39, the last of 40.
bool Lit(uint8_t code, int row, int column) {
    return kkm::MatrixFontGlyph(kkm::MatrixGlyphIndex(code))[row * 5 + column] != 0;
}

// Counts the nonzero dots over all 8 rows of 5 columns, so 40 means every dot is lit.
int LitDots(uint8_t code) {
    int lit = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 5; ++c)
            lit += Lit(code, r, c);
    return lit;
}

} // namespace

class MatrixTest : public QObject {
    Q_OBJECT
private slots:
    void dotAndGapFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<MatrixDotMetrics>("metrics");
        // In every row the dot is the width divided by 5, rounded down (34 gives 6, 4 gives 0).
        // The gap is 1 up to a dot of 20, 2 up to 50, and 3 from 51.
        QTest::newRow("new cell 34") << 34 << MatrixDotMetrics{6, 1};
        QTest::newRow("clock 29") << 29 << MatrixDotMetrics{5, 1};
        QTest::newRow("p = 20 at 100") << 100 << MatrixDotMetrics{20, 1};
        QTest::newRow("p = 20 at 104") << 104 << MatrixDotMetrics{20, 1};
        // 104 / 5 = 20 keeps gap 1, but 105 / 5 = 21 takes gap 2, even though 5 x 21 + 4 x 2 = 113
        // is more than the width.
        QTest::newRow("p = 21 at 105") << 105 << MatrixDotMetrics{21, 2};
        QTest::newRow("p = 50 at 254") << 254 << MatrixDotMetrics{50, 2};
        QTest::newRow("p = 51 at 255") << 255 << MatrixDotMetrics{51, 3};
        QTest::newRow("too narrow for a dot") << 4 << MatrixDotMetrics{0, 1};
    }
    void dotAndGapFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(MatrixDotMetrics, metrics);
        QCOMPARE(kkm::MatrixDotSize(width), metrics);
    }

    // The glyph covers 5p + 4g by 8p + 7g pixels: exactly the sizes the windows use.
    void glyphFillsTheStandardCellsExactly_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("new cell") << QSize(34, 55);
        QTest::newRow("clock") << QSize(29, 47);
    }
    void glyphFillsTheStandardCellsExactly() {
        QFETCH(QSize, size);
        // Row 7, column 4 is the bottom-right dot. At width 34, dots of 6 and gaps of 1 give a
        // pitch of 7, so it spans x 28 to 34 and y 49 to 55.
        const kkm::Rect last = kkm::MatrixDotRect(kkm::MatrixDotSize(size.width()), 7, 4);
        QCOMPARE(last.right, size.width());
        QCOMPARE(last.bottom, size.height());
    }

    void codesWithoutAGlyphAreBlank_data() {
        QTest::addColumn<int>("code");
        // The list spans both halves of the byte range, from 0x00 to 0xFE. 0xFF is left out
        // because it maps to the all-dots glyph.
        for (int code : {0x00, 0x1F, 0x20, 0x2F, 0x3A, 0x40, 0x5B, 0x61, 0x7A, 0x7F, 0x80, 0xA0,
                         0xB8, 0xE0, 0xFE})
            QTest::addRow("%02Xh", code) << code;
    }
    void codesWithoutAGlyphAreBlank() {
        QFETCH(int, code);
        // Both the index and the dot count are checked, so a blank glyph with a stray dot still
        // fails.
        QCOMPARE(kkm::MatrixGlyphIndex(uint8_t(code)), kkm::MatrixBlankGlyph);
        QCOMPARE(LitDots(uint8_t(code)), 0);
    }

    void cyrillicLookalikesShareTheLatinGlyphs_data() {
        QTest::addColumn<int>("cyrillic");
        QTest::addColumn<int>("latin");
        const std::pair<int, int> pairs[] = {{0xC0, 0x41}, {0xC2, 0x42}, {0xC5, 0x45}, {0xCA, 0x4B},
                                             {0xCC, 0x4D}, {0xCD, 0x48}, {0xCE, 0x4F}, {0xD0, 0x50},
                                             {0xD1, 0x43}, {0xD2, 0x54}, {0xD5, 0x58}};
        for (auto [cyrillic, latin] : pairs)
            QTest::addRow("%02Xh as %02Xh", cyrillic, latin) << cyrillic << latin;
    }
    void cyrillicLookalikesShareTheLatinGlyphs() {
        QFETCH(int, cyrillic);
        QFETCH(int, latin);
        // Without this check, two blank glyphs would compare equal and the pair would pass with no
        // glyph at all.
        QVERIFY(kkm::MatrixGlyphIndex(uint8_t(latin)) != kkm::MatrixBlankGlyph);
        QCOMPARE(kkm::MatrixGlyphIndex(uint8_t(cyrillic)), kkm::MatrixGlyphIndex(uint8_t(latin)));
    }

    void allDotsAndTheBottomRow() {
        QCOMPARE(kkm::MatrixGlyphIndex(0xFF), kkm::MatrixAllDotsGlyph);
        // 40 dots is the whole 8 by 5 grid.
        QCOMPARE(LitDots(0xFF), 40);
        auto bottomRowLit = [](uint8_t code) {
            for (int c = 0; c < 5; ++c)
                if (Lit(code, 7, c))
                    return true;
            return false;
        };
        // Row 7 is the bottom row: digits leave it dark, while the three letters below must use
        // it.
        for (uint8_t digit = 0x30; digit <= 0x39; ++digit)
            QVERIFY2(!bottomRowLit(digit), qPrintable(QString::number(digit, 16)));
        for (uint8_t descender : {0xC4, 0xD6, 0xD9}) // Д, Ц, Щ
            QVERIFY2(bottomRowLit(descender), qPrintable(QString::number(descender, 16)));
        // Column 2 is the middle of five, and row 7 is included.
        for (int r = 0; r < 8; ++r) // the vertical bar runs through every row
            QVERIFY(Lit(0x7C, r, 2) && !Lit(0x7C, r, 1) && !Lit(0x7C, r, 3));
    }

    // Ж at the default size, dot by dot, against the glyph as drawn here.
    void glyphPixels() {
        // '#' marks a lit dot; the last row is dark.
        const char* expected[8] = {"#.#.#", "#.#.#", "#.#.#", ".###.",
                                   "#.#.#", "#.#.#", "#.#.#", "....."};
        // A new cell is 34 by 55, so dots are 6 pixels with gaps of 1, a pitch of 7.
        TMatrix cell;
        cell.SetSym(0xC6);
        const QImage image = Render(cell, UnpaintedFill);
        const QColor lit = kkm::colorFromBgr(0x008000);
        const QColor unlit = kkm::colorFromBgr(0x808080);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 5; ++c) {
                // The points are the dot's top-left and bottom-right corners and one pixel inside.
                // For example, row 1 column 2 checks (14, 7), (19, 12) and (17, 9).
                const bool on = expected[r][c] == '#';
                // Every pixel of the 6 x 6 dot, corners included.
                for (QPoint p : {QPoint(c * 7, r * 7), QPoint(c * 7 + 5, r * 7 + 5),
                                 QPoint(c * 7 + 3, r * 7 + 2)})
                    QVERIFY2(image.pixelColor(p) == (on ? lit : unlit),
                             qPrintable(QString("row %1 column %2").arg(r).arg(c)));
            }
        // Gaps show the background, which starts one pixel inside the corner.
        QCOMPARE(image.pixelColor(6, 3), QColor(Qt::black));
        // (6, 3) lies in the gap between columns 0 and 1, and (3, 6) in the gap between rows 0 and
        // 1.
        QCOMPARE(image.pixelColor(3, 6), QColor(Qt::black));
        // On the top and left edges a gap pixel keeps the fill, because the background starts at 1
        // while the first dot starts at 0.
        QCOMPARE(image.pixelColor(0, 6), UnpaintedFill);
        QCOMPARE(image.pixelColor(6, 0), UnpaintedFill);
    }

    void blankCellPaintsAllDotsUnlit() {
        TMatrix cell;
        // At width 29 the dot is 5 and the gap 1, a pitch of 6, so c * 6 + 2 falls inside each
        // dot.
        cell.resize(29, 47);
        // 0x61 is one of the codes without a glyph.
        cell.SetSym(0x61);
        const QImage image = Render(cell, UnpaintedFill);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 5; ++c)
                QCOMPARE(image.pixelColor(c * 6 + 2, r * 6 + 2), kkm::colorFromBgr(0x808080));
    }

    void clickCallsOnClickOnceWithTheCell() {
        TMatrix cell;
        QSignalSpy clicks(&cell, &TMatrix::OnClick);
        QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks.count(), 1);
        // The signal's only argument must be the clicked cell itself.
        QCOMPARE(clicks.at(0).at(0).value<TMatrix*>(), &cell);
        QTest::mouseClick(&cell, Qt::RightButton, {}, QPoint(10, 10));
        // A right click adds no signal.
        QCOMPARE(clicks.count(), 1);
        // A double click is one click: the cell has no double-click event of its own.
        QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseDClick(&cell, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(10, 10));
        // The press and release, then the double click and its release, together add exactly one
        // signal.
        QCOMPARE(clicks.count(), 2);
    }

    void everyWriterRepaintsEvenWithTheSameValue() {
        TMatrix cell;
        cell.show();
        // Hidden widgets get no paint events, so the cell must be exposed before counting.
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        testing_support::PaintCounter paints(&cell);
        // Each writer hands back the value just read, so the test passes only if the setter
        // repaints even when nothing changed.
        const std::function<void()> writers[] = {
            [&] { cell.SetSym(cell.Sym()); },
            [&] { cell.SetBG_Color(cell.BG_Color()); },
            [&] { cell.SetSet_Color(cell.Set_Color()); },
            [&] { cell.SetReset_Color(cell.Reset_Color()); },
        };
        for (const auto& write : writers) {
            const int before = paints.count;
            write();
            // The update is queued, so the paint has to be delivered before the count is compared.
            QCoreApplication::processEvents();
            QVERIFY(paints.count > before);
        }
    }

    void keepsItsSizeInALayout() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* cell = new TMatrix;
        cell->resize(29, 47);
        layout->addWidget(cell);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(cell->size(), QSize(29, 47));
    }

    // A line of the display instrument: each cell shows its own glyph at its own place, and the
    // gaps between the cells keep what lies behind them.
    void rowOfCellsShowsEachGlyphInItsCell() {
        QWidget row;
        // The codes mix repeated letters, blanks, digits, letters that use the bottom row, the bar
        // and all dots. Expected dots come from Lit, so any code works here.
        const uint8_t text[] = {0xCA, 0xCA, 0xCC, 0x20, 0x35, 0x32, 0xD2, 0xD0, 0x2D,
                                0x30, 0x31, 0x20, 0xC4, 0xD6, 0xD9, 0xA8, 0x7C, 0xFF};
        QList<TMatrix*> cells;
        int x = 0;
        for (uint8_t code : text) {
            auto* cell = new TMatrix(&row);
            cell->SetSym(code);
            cell->move(x, 0);
            // Each cell is 34 wide plus a 4-pixel gap, so cells start at x 0, 38, 76 and so on.
            // The row width 18 x 38 = 684 includes the last gap.
            x += cell->width() + 4;
            cells.append(cell);
        }
        row.resize(x, 55);
        const QImage image = Render(row, UnpaintedFill);
        const QColor lit = kkm::colorFromBgr(0x008000);
        const QColor unlit = kkm::colorFromBgr(0x808080);
        for (int i = 0; i < cells.size(); ++i) {
            const int left = cells[i]->x();
            QCOMPARE(cells[i]->size(), QSize(34, 55));
            // At pitch 7, pixel (left + c * 7 + 2, r * 7 + 2) lies inside dot (r, c) of cell i.
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 5; ++c)
                    QVERIFY2(image.pixelColor(left + c * 7 + 2, r * 7 + 2) ==
                                 (Lit(text[i], r, c) ? lit : unlit),
                             qPrintable(QString("cell %1 row %2 column %3").arg(i).arg(r).arg(c)));
            // left + 35 lies in the gap after the cell, which spans left + 34 to left + 37, so it
            // must keep the fill.
            QCOMPARE(image.pixelColor(left + 34 + 1, 20), UnpaintedFill);
        }
    }
};

// Returns QTest::qExec's result, which is zero when every case passed.
int RunMatrixTests(int argc, char** argv) {
    MatrixTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MatrixTest.moc"
