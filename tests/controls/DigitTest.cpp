/*
 * Checks the rectangles that DigitSegmentRects gives for each segment at a widget size, and the
 * pixels a TDigit paints. The rendering tests read the colour at each rectangle's Centre from an
 * image made by Render. That image is filled with Unpainted first, so any pixel the widget leaves
 * alone keeps that colour. Further cases check that every setter repaints even when the value is
 * unchanged, and that a layout leaves the digit's size alone.
 */
#include "controls/digit/Digit.h"
#include "Support.h"
#include "controls/common/Color.h"

#include <QHBoxLayout>
#include <QTest>
#include <algorithm>
#include <functional>

using kkm::Rect;
using kkm::Segment;
using kkm::TDigit;
using testing_support::Render;

Q_DECLARE_METATYPE(kkm::Rect)
Q_DECLARE_METATYPE(kkm::Segment)

namespace {

// No test gives this colour to a digit, so it can only show where the widget painted nothing.
const QColor Unpainted(255, 0, 255);

// Right and bottom edges are exclusive, hence the -1. For A at 57x81, {9, 1, 36, 9} gives (22, 4),
// a pixel inside it.
QPoint Centre(const Rect& r) {
    return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
}

// Returns an empty Rect when the segment is missing, so the comparison with the expected rectangle
// fails rather than reading garbage.
Rect RectOf(int width, int height, Segment segment) {
    for (const kkm::SegmentRect& s : kkm::DigitSegmentRects(width, height))
        if (s.segment == segment)
            return s.rect;
    return {};
}

} // namespace

class DigitTest : public QObject {
    Q_OBJECT
private slots:
    void segmentRects_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Segment>("segment");
        QTest::addColumn<Rect>("rect");
        // The display instrument's digit: u = 9, b = 9.
        const QSize small(57, 81);
        // At 57x81, A ends at y 9 where F and B begin, and G's edges at y 36 and 45 meet F and B
        // above and E and C below. B starts at x 36 where A ends, while F's right edge at 10
        // passes A's left edge at 9 by one column.
        QTest::newRow("57x81 A") << small << Segment::A << Rect{9, 1, 36, 9};
        QTest::newRow("57x81 G") << small << Segment::G << Rect{9, 36, 36, 45};
        QTest::newRow("57x81 D") << small << Segment::D << Rect{9, 72, 36, 81};
        QTest::newRow("57x81 F") << small << Segment::F << Rect{1, 9, 10, 36};
        QTest::newRow("57x81 B") << small << Segment::B << Rect{36, 9, 45, 36};
        QTest::newRow("57x81 E") << small << Segment::E << Rect{1, 45, 10, 72};
        QTest::newRow("57x81 C") << small << Segment::C << Rect{36, 45, 45, 72};
        // The dot lies right of C's column and level with D, covering x 47 to 54 and y 72 to 80.
        QTest::newRow("57x81 H") << small << Segment::H << Rect{47, 72, 55, 81};
        // A new digit: u = 11, b = 18.
        const QSize fresh(100, 100);
        // At 100x100, D ends at y 99 instead of reaching the bottom edge as it does at 57x81.
        QTest::newRow("100x100 A") << fresh << Segment::A << Rect{18, 1, 72, 11};
        QTest::newRow("100x100 G") << fresh << Segment::G << Rect{18, 44, 72, 55};
        QTest::newRow("100x100 D") << fresh << Segment::D << Rect{18, 88, 72, 99};
        QTest::newRow("100x100 F") << fresh << Segment::F << Rect{1, 11, 19, 44};
        QTest::newRow("100x100 B") << fresh << Segment::B << Rect{72, 11, 90, 44};
        QTest::newRow("100x100 E") << fresh << Segment::E << Rect{1, 55, 19, 88};
        QTest::newRow("100x100 C") << fresh << Segment::C << Rect{72, 55, 90, 88};
        QTest::newRow("100x100 H") << fresh << Segment::H << Rect{92, 88, 98, 99};
    }
    void segmentRects() {
        QFETCH(QSize, size);
        QFETCH(Segment, segment);
        QFETCH(Rect, rect);
        QCOMPARE(RectOf(size.width(), size.height(), segment), rect);
    }

    void paintOrderPutsTheDotLast() {
        // Entry i of the result is the i-th segment painted. The loop reads eight entries, so it
        // assumes there are at least that many.
        const auto rects = kkm::DigitSegmentRects(57, 81);
        const Segment order[] = {Segment::A, Segment::G, Segment::D, Segment::F,
                                 Segment::B, Segment::E, Segment::C, Segment::H};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(rects[i].segment, order[i]);
    }

    void newDigitPaintsEverySegmentGreyOnBlack() {
        TDigit digit;
        QCOMPARE(digit.size(), QSize(100, 100));
        const QImage image = Render(digit, Unpainted);
        for (const kkm::SegmentRect& s : kkm::DigitSegmentRects(100, 100))
            QCOMPARE(image.pixelColor(Centre(s.rect)), kkm::colorFromBgr(0x808080));
        // (95, 50) lies right of B and C, which end at x 90, and above the dot, which starts at y
        // 88, so only the black background reaches it.
        QCOMPARE(image.pixelColor(95, 50), QColor(Qt::black));
    }

    void litSegmentsAndTheirEdges() {
        TDigit digit;
        digit.resize(57, 81);
        digit.SetSeg_A(true);
        digit.SetSeg_C(true);
        digit.SetSeg_H(true);
        const QImage image = Render(digit, Unpainted);
        // colorFromBgr(0x008000) is QColor(0, 128, 0), the lit colour; 0x808080 is the grey of
        // unlit segments.
        const QColor lit = kkm::colorFromBgr(0x008000);
        const QColor unlit = kkm::colorFromBgr(0x808080);
        for (const kkm::SegmentRect& s : kkm::DigitSegmentRects(57, 81)) {
            const bool on =
                s.segment == Segment::A || s.segment == Segment::C || s.segment == Segment::H;
            QCOMPARE(image.pixelColor(Centre(s.rect)), on ? lit : unlit);
        }
        // A covers x 9 to 35 and y 1 to 8: its right and bottom edges are exclusive.
        QCOMPARE(image.pixelColor(35, 8), lit);
        // x 36 is just past A's exclusive right edge and above B, which starts at y 9. (20, 9) is
        // just below A and between F and B.
        QCOMPARE(image.pixelColor(36, 5), QColor(Qt::black));
        QCOMPARE(image.pixelColor(20, 9), QColor(Qt::black));
        // The background starts one pixel inside the top-left corner.
        QCOMPARE(image.pixelColor(0, 50), Unpainted);
        QCOMPARE(image.pixelColor(30, 0), Unpainted);
        // Unlike the top-left, the bottom-right corner is black, so the background reaches the
        // last row and column.
        QCOMPARE(image.pixelColor(56, 80), QColor(Qt::black));
    }

    void resetColourEqualToBackgroundShowsOnlyLitSegments() {
        TDigit digit;
        digit.resize(57, 81);
        digit.SetBG_Color(kkm::colorFromBgr(0x000000));
        digit.SetReset_Color(kkm::colorFromBgr(0x000000));
        // 0x0000FF has red in its low byte, so the set colour is pure red.
        digit.SetSet_Color(kkm::colorFromBgr(0x0000FF));
        digit.SetSeg_G(true);
        const QImage image = Render(digit, Unpainted);
        QCOMPARE(image.pixelColor(Centre(RectOf(57, 81, Segment::G))), QColor(Qt::red));
        // A is unlit, and the reset colour equals the background here, so A cannot be told apart
        // from it.
        QCOMPARE(image.pixelColor(Centre(RectOf(57, 81, Segment::A))), QColor(Qt::black));
    }

    // The display instrument rewrites every segment each time; a write of the same value must
    // still repaint.
    void everyWriterRepaintsEvenWithTheSameValue() {
        TDigit digit;
        // A hidden widget receives no paint events, so the counter would stay still until the
        // window is exposed.
        digit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&digit));
        testing_support::PaintCounter paints(&digit);
        // Each writer below passes a value the digit already holds: segments start unlit and the
        // background black. A repaint therefore shows that no setter skips unchanged values.
        const QColor grey = digit.Reset_Color();
        const std::function<void()> writers[] = {
            [&] { digit.SetSeg_A(false); },
            [&] { digit.SetSeg_H(false); },
            [&] { digit.SetReset_Color(grey); },
            [&] { digit.SetBG_Color(Qt::black); },
            [&] { digit.SetSet_Color(digit.Set_Color()); },
        };
        for (const auto& write : writers) {
            const int before = paints.count;
            write();
            // Updates are queued, so the pending paint must be delivered before the count is read.
            QCoreApplication::processEvents();
            QVERIFY(paints.count > before);
        }
    }

    // Windows place twelve digits side by side; a layout must not stretch them.
    void keepsItsSizeInALayout() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* digit = new TDigit;
        digit->resize(57, 81);
        layout->addWidget(digit);
        // The window is far larger than the digit, so a layout free to stretch it would change its
        // size.
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(digit->size(), QSize(57, 81));
        // A later resize still takes effect, so the size follows resize() rather than being pinned
        // at 57x81.
        digit->resize(29, 40);
        QCoreApplication::processEvents();
        QCOMPARE(digit->size(), QSize(29, 40));
    }

    // "4." as the display instrument shows it: B, C, F, G and the dot lit, A, D and E unlit.
    void fourWithItsDotShowsExactlyThoseSegments() {
        TDigit digit;
        digit.resize(57, 81);
        const Segment four[] = {Segment::B, Segment::C, Segment::F, Segment::G, Segment::H};
        // SetLit sets a segment chosen by value; the five lit here include the dot H.
        for (Segment s : four)
            digit.SetLit(s, true);
        const QImage image = Render(digit, Unpainted);
        const QColor lit = kkm::colorFromBgr(0x008000);
        const QColor unlit = kkm::colorFromBgr(0x808080);
        for (const kkm::SegmentRect& s : kkm::DigitSegmentRects(57, 81)) {
            const bool on =
                std::find(std::begin(four), std::end(four), s.segment) != std::end(four);
            QCOMPARE(image.pixelColor(Centre(s.rect)), on ? lit : unlit);
        }
    }
};

// Returns QTest::qExec's result, which is zero when every case passed.
int RunDigitTests(int argc, char** argv) {
    DigitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DigitTest.moc"
