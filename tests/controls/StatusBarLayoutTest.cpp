/*
 * Checks the status bar's pure layout functions without a widget: CalcPanelRects turns panel
 * geometries and a client rectangle into one rectangle per panel, CalcFitWidth gives the width a
 * fit-to-content panel needs for a font, a text and an image index, and InSizeGrip tests whether a
 * point falls in the resize corner. The data-driven slots pass tables of panels and expected
 * rectangles through QTest's fetch mechanism, and the metatype declarations let those vectors sit
 * in the tables.
 */
#include "controls/statusbar/StatusBarLayout.h"
#include "Support.h"

#include <QFont>
#include <QFontMetrics>
#include <QTest>

using kkm::PanelGeometry;
using kkm::Rect;

using Panels = std::vector<PanelGeometry>;
using Rects = std::vector<Rect>;
Q_DECLARE_METATYPE(Panels)
Q_DECLARE_METATYPE(Rects)

namespace {

// Room kept right of the last panel, and the side of the grip square in the hit test.
constexpr int Grip = 17;
constexpr int Height = 19;

// The fields are visible, fit to content, fit width, width and spring, as the rows below use them;
// these helpers leave fit to content off, so only the width counts.
PanelGeometry Fixed(int width) {
    return {true, false, 50, width, false};
}
PanelGeometry Spring(int width) {
    return {true, false, 50, width, true};
}
PanelGeometry Hidden(int width, bool spring = false) {
    return {false, false, 50, width, spring};
}
// Each rect spans rows 2 to the bar's height. A panel of width w starting at x ends at x + w - 2,
// leaving a 2-pixel gap: width 170 gives 0..168, and the next panel starts at 170.
Rect R(int left, int right) {
    return {left, 2, right, Height};
}

} // namespace

class StatusBarLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void panelRects_data() {
        QTest::addColumn<Panels>("panels");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<Rects>("rects");
        const Panels three = {Fixed(170), Fixed(161), Fixed(50)};
        QTest::newRow("single panel spans the bar, no grip room")
            << Panels{Fixed(50)} << 200 << Rects{R(0, 200)};
        QTest::newRow("last panel takes the rest")
            << three << 500 << Rects{R(0, 168), R(170, 329), R(331, 500)};
        QTest::newRow("exactly wide enough")
            << three << 381 + Grip << Rects{R(0, 168), R(170, 329), R(331, 381 + Grip)};
        // When the bar is too narrow, the last panel keeps left + width + Grip = 331 + 50 + 17 =
        // 398 and runs past the 300-pixel edge.
        QTest::newRow("narrow bar: nothing stretches, the last runs past the edge")
            << three << 300 << Rects{R(0, 168), R(170, 329), R(331, 381 + Grip)};
        // The spare width is the client width minus all widths and the grip: 500 - 381 - 17 = 102.
        // The spring grows from 161 to 263 and ends at 170 + 263 - 2 = 431.
        QTest::newRow("spring takes the spare width")
            << Panels{Fixed(170), Spring(161), Fixed(50)} << 500
            << Rects{R(0, 168), R(170, 431), R(433, 500)};
        QTest::newRow("spring first") << Panels{Spring(170), Fixed(161), Fixed(50)} << 500
                                      << Rects{R(0, 270), R(272, 431), R(433, 500)};
        // A hidden panel gets a zero-width rect at the current x and does not advance it.
        QTest::newRow("invisible panel takes no width")
            << Panels{Fixed(170), Hidden(161), Fixed(50)} << 500
            << Rects{R(0, 168), R(170, 170), R(170, 500)};
        // A hidden spring gets no spare width, so the last panel stretches instead.
        QTest::newRow("invisible spring: the last panel takes the spare")
            << Panels{Fixed(100), Hidden(100, true), Fixed(50)} << 300
            << Rects{R(0, 98), R(100, 100), R(100, 300)};
        // With the last panel hidden, no visible panel stretches or shrinks: the second keeps its
        // 100 pixels against a 150-pixel client.
        QTest::newRow("invisible last panel: no grip room")
            << Panels{Fixed(100), Fixed(100), Hidden(50)} << 150
            << Rects{R(0, 98), R(100, 198), R(200, 200)};
        // With fit to content on, the fit width 80 replaces the width 50: 0 + 80 - 2 = 78.
        QTest::newRow("fit to content uses the fit width")
            << Panels{{true, true, 80, 50, false}, Fixed(50)} << 300 << Rects{R(0, 78), R(80, 300)};
    }
    void panelRects() {
        QFETCH(Panels, panels);
        QFETCH(int, clientWidth);
        QFETCH(Rects, rects);
        const Rects got = kkm::CalcPanelRects(panels, {0, 0, clientWidth, Height}, Grip);
        QCOMPARE(got.size(), rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i)
            QCOMPARE(got[i], rects[i]);
    }

    void invisiblePanelsGetEmptyRectangles() {
        const Rects got =
            kkm::CalcPanelRects({Fixed(170), Hidden(161), Fixed(50)}, {0, 0, 500, Height}, Grip);
        QVERIFY(got[1].isEmpty());
        // A zero-width rect contains no point, not even on its own left edge, so hit tests pass
        // over hidden panels.
        QVERIFY(!got[1].contains(170, 10));
    }

    void noPanelsNoRects() { QVERIFY(kkm::CalcPanelRects({}, {0, 0, 500, Height}, Grip).empty()); }

    void fitWidth() {
        QFont font;
        font.setPixelSize(13);
        const QString text = QString::fromUtf8("Порт COM1");
        const int measured = QFontMetrics(font).horizontalAdvance(text);
        // The fit width adds 12 to the text advance without an image (index -1) and 28 with one.
        // Empty text leaves just the 12.
        QCOMPARE(kkm::CalcFitWidth(font, text, -1), measured + 12);
        QCOMPARE(kkm::CalcFitWidth(font, text, 0), measured + 28);
        QCOMPARE(kkm::CalcFitWidth(font, QString(), -1), 12);
    }

    void sizeGripHitTest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inGrip");
        // Client 300 x 19, grip square 17 x 17: x > 283 and y > 2.
        QTest::newRow("bottom-right pixel") << QPoint(299, 18) << true;
        QTest::newRow("just inside") << QPoint(284, 3) << true;
        // The point must have x strictly above 300 - 17 = 283 and y strictly above 19 - 17 = 2, so
        // the square's left column and top row are outside it.
        QTest::newRow("left edge of the square") << QPoint(283, 10) << false;
        QTest::newRow("top edge of the square") << QPoint(290, 2) << false;
        QTest::newRow("middle of the bar") << QPoint(150, 10) << false;
        QTest::newRow("outside the client") << QPoint(300, 10) << false;
    }
    void sizeGripHitTest() {
        QFETCH(QPoint, point);
        QFETCH(bool, inGrip);
        QCOMPARE(kkm::InSizeGrip({0, 0, 300, Height}, point.x(), point.y(), Grip, Grip), inGrip);
    }
};

int RunStatusBarLayoutTests(int argc, char** argv) {
    StatusBarLayoutTest test;
    // qExec returns 0 when every test passed and nonzero otherwise; main adds these results up.
    return QTest::qExec(&test, argc, argv);
}

#include "StatusBarLayoutTest.moc"
