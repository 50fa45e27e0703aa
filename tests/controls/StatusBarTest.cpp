/*
 * Exercises the status bar widget and its panels end to end. It covers defaults, layout inside the
 * widget, the single-spring rule, fit-to-content widths, least height, immediate repaints, routing
 * of clicks, double clicks and tool-tip hints to panels or to the bar, and resizing by the grip.
 * It also checks the pixels painted for colours, bevels, images, owner drawing and text alignment.
 * Most tests build a Bar and add panels through AddPanel, then either show the widget and drive it
 * with QTest mouse events, or render it off screen with Render and probe pixel colours.
 */
#include "Support.h"
#include "controls/common/Color.h"
#include "controls/common/ImageList.h"
#include "controls/statusbar/zsbStatusBar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using kkm::Rect;
using kkm::TzsbStatusBar;
using kkm::TzsbStatusPanel;
using testing_support::Render;

namespace {

// colorFromBgr takes blue from the high byte and red from the low one, so these are the pure
// colours their names say.
const QColor Red = kkm::colorFromBgr(0x0000FF);
const QColor Green = kkm::colorFromBgr(0x00FF00);
const QColor Blue = kkm::colorFromBgr(0xFF0000);
const QColor Yellow = kkm::colorFromBgr(0x00FFFF);

// The default invalid colour leaves the panel's own background untouched.
TzsbStatusPanel* AddPanel(TzsbStatusBar& bar, int width, const QColor& back = QColor()) {
    TzsbStatusPanel* panel = bar.Panels().Add();
    panel->SetWidth(width);
    if (back.isValid())
        panel->Colors().SetBackColor(back);
    return panel;
}

// A bar alone in its window, as the programs use it at the bottom of theirs.
struct Bar {
    // The normal window state matters because the grip is painted only in that state.
    explicit Bar(int width, int height = 19) {
        bar.resize(width, height);
        bar.setWindowState(Qt::WindowNoState);
    }
    TzsbStatusBar bar;
};

} // namespace

class StatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void newBar() {
        TzsbStatusBar bar;
        // A fresh bar is 19 pixels tall, has the grip and the system font on, is not simple, and
        // reads a MinHeight of 0.
        QCOMPARE(bar.height(), 19);
        QCOMPARE(bar.Panels().Count(), 0);
        QVERIFY(bar.SizeGrip());
        QVERIFY(bar.UseSystemFont());
        QVERIFY(!bar.SimplePanel());
        QCOMPARE(bar.MinHeight(), 0);
        // The system font is the application's font for QMenu widgets.
        QCOMPARE(bar.SystemFont(), QApplication::font("QMenu"));
        // A new panel is 50 wide, with a fit width equal to that, no image, a sunken bevel, and it
        // is visible.
        TzsbStatusPanel* panel = bar.Panels().Add();
        QCOMPARE(panel->Width(), 50);
        QCOMPARE(panel->FitWidth(), 50);
        QCOMPARE(panel->ImageIndex(), -1);
        QCOMPARE(panel->Bevel(), kkm::pbsSunkenBorder);
        QVERIFY(panel->Visible());
    }

    // The widget lays its panels out with the style's scroll-bar extent as grip room.
    void panelRectsInTheWidget() {
        for (int width : {600, 300}) {
            Bar b(width);
            const int grip = b.bar.GripWidth();
            QVERIFY(grip > 0);
            AddPanel(b.bar, 170);
            AddPanel(b.bar, 161);
            AddPanel(b.bar, 50);
            // Computes the rects before they are read; the bar is never shown in this test.
            b.bar.Panels().CalcPanelRects();
            QCOMPARE(b.bar.Panels()[0]->PanelRect(), (Rect{0, 2, 168, 19}));
            QCOMPARE(b.bar.Panels()[1]->PanelRect(), (Rect{170, 2, 329, 19}));
            // At 600 the last panel stretches to the edge; at 300 it keeps 331 + 50 + grip and
            // overruns the edge, as in the pure layout.
            QCOMPARE(b.bar.Panels()[2]->PanelRect(),
                     (Rect{331, 2, width == 600 ? 600 : 381 + grip, 19}));
        }
    }

    void onlyOneSpring() {
        TzsbStatusBar bar;
        TzsbStatusPanel* first = AddPanel(bar, 50);
        AddPanel(bar, 50);
        TzsbStatusPanel* third = AddPanel(bar, 50);
        third->SetSpring(true);
        // Turning spring on for one panel turns it off on the others, so the third loses it to the
        // first.
        first->SetSpring(true);
        QVERIFY(first->Spring() && !bar.Panels()[1]->Spring() && !third->Spring());
        third->SetSpring(true);
        QVERIFY(!first->Spring() && third->Spring());
        // Clearing the only spring leaves none, and no other panel takes it over.
        third->SetSpring(false);
        QVERIFY(!first->Spring() && !third->Spring());
    }

    void fitToContent() {
        Bar b(400);
        TzsbStatusPanel* panel = AddPanel(b.bar, 50);
        AddPanel(b.bar, 50);
        panel->SetText(QString::fromUtf8("Чтение ФП ..."));
        panel->SetFitToContent(true);
        const int text =
            QFontMetrics(b.bar.SystemFont()).horizontalAdvance(QString::fromUtf8("Чтение ФП ..."));
        // The fit width is the text advance in the system font plus 12, or plus 28 once the panel
        // has an image index, as in CalcFitWidth.
        QCOMPARE(panel->FitWidth(), text + 12);
        panel->SetImageIndex(0);
        QCOMPARE(panel->FitWidth(), text + 28);
        b.bar.Panels().CalcPanelRects();
        // As the first panel it starts at 0 and ends 2 short of its fit width.
        QCOMPARE(panel->PanelRect().right, text + 28 - 2);

        // Without the system font the bar's own font measures the text.
        QFont big;
        big.setPixelSize(30);
        b.bar.setFont(big);
        b.bar.SetUseSystemFont(false);
        panel->SetText("W");
        // Changing the text recomputes the fit width in the bar's own 30-pixel font, and the image
        // index still adds 28.
        QCOMPARE(panel->FitWidth(), QFontMetrics(big).horizontalAdvance("W") + 28);
    }

    void leastHeight() {
        Bar b(200);
        b.bar.SetUseSystemFont(true);
        QCOMPARE(b.bar.MinHeight(), 19);
        QFont big;
        big.setPixelSize(30);
        b.bar.SetUseSystemFont(false);
        b.bar.setFont(big);
        // With its own font, the least height is the single-line height of "Xy" plus 6. The widget
        // grows to at least that and reports it as its size hint's height.
        const int expected = QFontMetrics(big).size(Qt::TextSingleLine, "Xy").height() + 6;
        QCOMPARE(b.bar.MinHeight(), expected);
        QVERIFY(b.bar.height() >= expected);
        QCOMPARE(b.bar.sizeHint().height(), expected);
    }

    // Programs change panel texts inside long loops without processing messages: the bar must
    // show the new text at once.
    void panelChangesRepaintAtOnce() {
        TzsbStatusBar bar;
        bar.resize(300, 19);
        TzsbStatusPanel* panel = AddPanel(bar, 100);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        testing_support::PaintCounter paints(&bar);
        panel->SetText(QString::fromUtf8("Запись ..."));
        // The count is read right after the setter with no event loop run in between, so the
        // setter paints synchronously rather than scheduling an update.
        QCOMPARE(paints.count, 1);
        panel->SetText(QString::fromUtf8("Запись ..."));
        panel->SetHint("hint");
        panel->SetTag(5);
        // Repeating the same text, or setting a hint or a tag, changes nothing drawn and causes no
        // paint.
        QCOMPARE(paints.count, 1);
        panel->Colors().SetBackColor(Red);
        QCOMPARE(paints.count, 2);
    }

    void clickRouting() {
        Bar b(500);
        QList<TzsbStatusPanel*> panels = {AddPanel(b.bar, 100), AddPanel(b.bar, 100),
                                          AddPanel(b.bar, 100), AddPanel(b.bar, 50)};
        // With the second panel hidden, the layout is 0..98, an empty rect at 100, 100..198, and
        // the last panel from 200 to the 500 edge.
        panels[1]->SetVisible(false);
        b.bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.bar));
        QList<TzsbStatusPanel*> clicked, doubled;
        for (TzsbStatusPanel* p : panels) {
            connect(p, &TzsbStatusPanel::OnClick, this, [&](TzsbStatusPanel* s) { clicked << s; });
            connect(p, &TzsbStatusPanel::OnDblClick, this,
                    [&](TzsbStatusPanel* s) { doubled << s; });
        }
        QSignalSpy barClicks(&b.bar, &TzsbStatusBar::OnClick);

        struct Case {
            QPoint point;
            TzsbStatusPanel* panel;
        };
        // A panel's right coordinate is already outside it: 98 is the first panel's right and
        // falls in the gap.
        const Case cases[] = {
            {{50, 10}, panels[0]},  {{98, 10}, nullptr},    // the gap after the first panel
            {{99, 10}, nullptr},    {{100, 10}, panels[2]}, // the invisible panel takes no room
            {{150, 1}, nullptr},                            // above the panels
            {{250, 10}, panels[3]},
        };
        for (const Case& c : cases) {
            clicked.clear();
            QTest::mouseClick(&b.bar, Qt::LeftButton, {}, c.point);
            QCOMPARE(clicked.size(), c.panel ? 1 : 0);
            if (c.panel)
                QCOMPARE(clicked[0], c.panel);
        }
        // With panels present and the bar not simple, no click raises the bar's own OnClick, not
        // even one in a gap.
        QCOMPARE(barClicks.count(), 0);

        // A double click, as the window system delivers it: one click, then one double click.
        clicked.clear();
        const QPoint third(150, 10);
        // A press, a release, a double click and a release yield exactly one OnClick and one
        // OnDblClick.
        QTest::mousePress(&b.bar, Qt::LeftButton, {}, third);
        QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, third);
        QTest::mouseDClick(&b.bar, Qt::LeftButton, {}, third);
        QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, third);
        QCOMPARE(clicked, QList<TzsbStatusPanel*>{panels[2]});
        QCOMPARE(doubled, QList<TzsbStatusPanel*>{panels[2]});
        doubled.clear();
        QTest::mouseDClick(&b.bar, Qt::LeftButton, {}, QPoint(99, 10)); // in a gap
        QVERIFY(doubled.isEmpty());

        // A click in the size grip resizes instead.
        clicked.clear();
        // This point lies in the bottom-right grip corner, so the click goes to resizing and no
        // panel gets it.
        QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(498, 17));
        QVERIFY(clicked.isEmpty());
    }

    void simpleBarClicksTheBar() {
        Bar b(300);
        TzsbStatusPanel* panel = AddPanel(b.bar, 100);
        // In simple mode the bar acts as one area. Clicks go to its OnClick with the bar as
        // argument, double clicks go to its OnDblClick, and the panel gets nothing.
        b.bar.SetSimplePanel(true);
        b.bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.bar));
        QSignalSpy panelClicks(panel, &TzsbStatusPanel::OnClick);
        QSignalSpy barClicks(&b.bar, &TzsbStatusBar::OnClick);
        QSignalSpy barDoubles(&b.bar, &TzsbStatusBar::OnDblClick);
        QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(barClicks.count(), 1);
        QCOMPARE(barClicks.at(0).at(0).value<TzsbStatusBar*>(), &b.bar);
        QTest::mouseDClick(&b.bar, Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(barDoubles.count(), 1);
        QCOMPARE(panelClicks.count(), 0);
    }

    void hintsFollowThePanels() {
        Bar b(400);
        TzsbStatusPanel* first = AddPanel(b.bar, 100);
        TzsbStatusPanel* second = AddPanel(b.bar, 100);
        first->SetHint(QString::fromUtf8("Порт"));
        second->SetHint(QString::fromUtf8("Состояние"));
        b.bar.SetHint("bar");
        b.bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.bar));
        QSignalSpy hints(second, &TzsbStatusPanel::OnHint);
        QSignalSpy barHints(&b.bar, &TzsbStatusBar::OnHint);
        auto hover = [&](QPoint p) {
            // Sends the tool-tip help event that the resting pointer would raise, with both local
            // and global positions, without waiting for a hover.
            QHelpEvent event(QEvent::ToolTip, p, b.bar.mapToGlobal(p));
            QApplication::sendEvent(&b.bar, &event);
        };
        hover({150, 10});
        // Only the panel under the point emits OnHint, and its hint becomes the tool-tip text; the
        // bar's OnHint stays silent while a panel is hit.
        QCOMPARE(hints.count(), 1);
        QCOMPARE(QToolTip::text(), QString::fromUtf8("Состояние"));
        hover({50, 10});
        QCOMPARE(QToolTip::text(), QString::fromUtf8("Порт"));
        QCOMPARE(barHints.count(), 0);
        // In simple mode the bar's own hint and OnHint take over.
        b.bar.SetSimplePanel(true);
        hover({50, 10});
        QCOMPARE(barHints.count(), 1);
        QCOMPARE(QToolTip::text(), QString("bar"));
        // Hides the tool tip so it does not linger into later tests.
        QToolTip::hideText();
    }

    // Dragging the grip resizes the window; the bar's corner is the window's corner.
    void gripResizesTheWindow() {
        QWidget window;
        window.resize(300, 200);
        auto* bar = new TzsbStatusBar(&window);
        // The bar lies along the bottom 19 rows of the 300 x 200 window, so its bottom-right
        // corner is the window's.
        bar->setGeometry(0, 181, 300, 19);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This point is inside the grip corner. Dragging it 40 right and 25 down grows the window
        // by exactly that.
        const QPoint corner(297, 16);
        QTest::mousePress(bar, Qt::LeftButton, {}, corner);
        QTest::mouseMove(bar, corner + QPoint(40, 25));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, corner + QPoint(40, 25));
        QCOMPARE(window.size(), QSize(340, 225));
    }

    void panelColoursAndGaps() {
        // With the grip off, the last panel stretches to the 400 edge, which the check at column
        // 398 relies on.
        Bar b(400, 24);
        b.bar.SetSizeGrip(false);
        b.bar.SetColor(Blue);
        AddPanel(b.bar, 100, Red)->SetBevel(kkm::pbsFlatBorder);
        AddPanel(b.bar, 100, Yellow)->SetVisible(false);
        AddPanel(b.bar, 100, Green)->SetBevel(kkm::pbsNoBorder);
        const QImage image = Render(b.bar, Qt::white);
        QCOMPARE(image.pixelColor(50, 12), Red);
        // The first panel ends at 98, so column 99 lies in the 2-pixel gap and shows the bar's
        // colour.
        QCOMPARE(image.pixelColor(99, 12), Blue); // gap
        QCOMPARE(image.pixelColor(50, 1), Blue);  // above the panels
        QCOMPARE(image.pixelColor(150, 12), Green);
        QCOMPARE(image.pixelColor(398, 12), Green); // the last panel takes the rest
        // The flat bevel is drawn in the panel's FlatBorderColor, starting at the rect's top-left
        // corner (0, 2).
        QCOMPARE(image.pixelColor(0, 2), b.bar.Panels()[0]->Colors().FlatBorderColor());
        // Scans the whole row to confirm that the hidden yellow panel draws nothing anywhere.
        for (int x = 0; x < 400; ++x) // the invisible panel is not painted
            QVERIFY(image.pixelColor(x, 12) != Yellow);
    }

    void sunkenBevel() {
        Bar b(200, 24);
        b.bar.SetSizeGrip(false);
        TzsbStatusPanel* panel = AddPanel(b.bar, 100, Red);
        panel->Colors().SetBorderShadowColor(Blue);
        panel->Colors().SetBorderHighLightColor(Yellow);
        const QImage image = Render(b.bar, Qt::white);
        // Panel (0, 2, 200, 24): dark top and left edges, light right and bottom edges.
        QCOMPARE(image.pixelColor(50, 2), Blue);
        QCOMPARE(image.pixelColor(0, 12), Blue);
        QCOMPARE(image.pixelColor(199, 12), Yellow);
        QCOMPARE(image.pixelColor(50, 23), Yellow);
        // The two far corners, top-right and bottom-left, take the light colour.
        QCOMPARE(image.pixelColor(199, 2), Yellow);
        QCOMPARE(image.pixelColor(0, 23), Yellow);
        // Just inside the one-pixel bevel, the panel's background shows.
        QCOMPARE(image.pixelColor(1, 3), Red);
        // A raised bevel swaps the shadow and highlight colours.
        panel->SetBevel(kkm::pbsRaisedBorder);
        const QImage raised = Render(b.bar, Qt::white);
        QCOMPARE(raised.pixelColor(50, 2), Yellow);
        QCOMPARE(raised.pixelColor(50, 23), Blue);
    }

    // Narrow bar: the last panel is cut at the edge, and painting stops at the first panel
    // that crosses it.
    void paintingStopsAtTheRightEdge() {
        Bar b(300, 24);
        b.bar.SetSizeGrip(false);
        QList<TzsbStatusPanel*> panels;
        for (int i = 0; i < 3; ++i) {
            panels << AddPanel(b.bar, 200);
            // Owner-drawn panels are painted by the OnDrawPanel handler, which receives the bar,
            // its painter, the panel and the panel's rect.
            panels.back()->SetStyle(kkm::pdsOwnerDraw);
        }
        QList<QPair<TzsbStatusPanel*, Rect>> drawn;
        connect(&b.bar, &TzsbStatusBar::OnDrawPanel, this,
                [&](TzsbStatusBar* bar, QPainter* canvas, TzsbStatusPanel* panel, const Rect& r) {
                    QCOMPARE(bar, &b.bar);
                    canvas->fillRect(r.toQRect(), Green);
                    drawn.append({panel, r});
                });
        const QImage image = Render(b.bar, Qt::white);
        // The rects are 0..198, 200..398 and 400 onward. The second crosses the 300-pixel edge and
        // is still drawn with its full rect; the third starts past the edge and is not drawn.
        QCOMPARE(drawn.size(), 2);
        QCOMPARE(drawn[0].first, panels[0]);
        QCOMPARE(drawn[1].first, panels[1]);
        QCOMPARE(drawn[1].second, (Rect{200, 2, 398, 24}));
        // The handler's fill reaches the last column, so the crossing panel is painted up to the
        // edge.
        QCOMPARE(image.pixelColor(299, 12), Green);
    }

    void imagePlacement_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("imageLeft");
        // One panel (0, 2, 200, 24): inside the bevel and margins x runs from 2 to 198.
        QTest::newRow("left") << int(kkm::taLeftJustify) << 2;
        // Right-justified: 198 - 16 = 182 puts the 16-pixel image flush with the inner right edge.
        QTest::newRow("right") << int(kkm::taRightJustify) << 182;
        QTest::newRow("centre") << int(kkm::taCenter) << 90;
    }
    void imagePlacement() {
        // The alignment travels through the table as an int and is cast back to TAlignment.
        QFETCH(int, alignment);
        QFETCH(int, imageLeft);
        kkm::ImageList images;
        QPixmap yellow(16, 16);
        yellow.fill(Yellow);
        images.Add(yellow);
        Bar b(200, 24);
        b.bar.SetSizeGrip(false);
        b.bar.SetImages(&images);
        // As the only panel it stretches to the full 200 pixels, so its width of 50 plays no part.
        TzsbStatusPanel* panel = AddPanel(b.bar, 50, Red);
        panel->SetImageIndex(0);
        panel->SetAlignment(kkm::TAlignment(alignment));
        const QImage image = Render(b.bar, Qt::white);
        // The image is centred in the 20 inner rows that start at row 3: 3 + (20 - 16) / 2 = 5.
        const int top = 3 + (20 - 16) / 2;
        QCOMPARE(image.pixelColor(imageLeft, top), Yellow);
        QCOMPARE(image.pixelColor(imageLeft + 15, top + 15), Yellow);
        // The pixels just outside the 16 x 16 square are the panel's red, so the image sits
        // exactly at imageLeft.
        QCOMPARE(image.pixelColor(imageLeft - 1, top), Red);
        QCOMPARE(image.pixelColor(imageLeft + 16, top), Red);
    }

    void imageListDestroyedFirst() {
        Bar b(200, 24);
        auto* images = new kkm::ImageList;
        images->Add(QPixmap(16, 16));
        b.bar.SetImages(images);
        AddPanel(b.bar, 50)->SetImageIndex(0);
        delete images;
        // Deleting the list clears the bar's pointer to it, and the later paint with image index 0
        // still completes.
        QCOMPARE(b.bar.Images(), nullptr);
        Render(b.bar, Qt::white); // paints without the list
    }

    // The grip is painted in a normal window only.
    void gripPaintedInANormalWindowOnly() {
        Bar b(200, 19);
        b.bar.SetSizeGrip(false);
        const QImage without = Render(b.bar, Qt::white);
        b.bar.SetSizeGrip(true);
        const QImage with = Render(b.bar, Qt::white);
        b.bar.setWindowState(Qt::WindowMaximized);
        // When maximised the grip is not painted, so the image equals the one taken with the grip
        // off.
        const QImage maximised = Render(b.bar, Qt::white);
        QVERIFY(with != without);
        QCOMPARE(maximised, without);

        // The corner still belongs to the grip: a click there reaches no panel.
        TzsbStatusPanel* panel = AddPanel(b.bar, 50);
        QSignalSpy clicks(panel, &TzsbStatusPanel::OnClick);
        b.bar.Panels().CalcPanelRects();
        // The corner still takes the click in the maximised bar, though the grip is not painted
        // there. The panel, stretched to 200, is clicked only in its middle.
        QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(198, 17));
        QCOMPARE(clicks.count(), 0);
        QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(100, 10));
        QCOMPARE(clicks.count(), 1);
    }

    // A program's bar: the port with its lamp, a spring panel for the state, a flat coloured
    // panel with centred text, a raised one with its text to the right.
    void programBarShowsEachPanelAsSet() {
        kkm::ImageList images;
        QPixmap icon(16, 16);
        // A transparent 16 x 16 icon with a green disc spanning 2..14 on both axes, so its centre
        // at (8, 8) is green.
        icon.fill(Qt::transparent);
        {
            QPainter p(&icon);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0, 160, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(2, 2, 12, 12);
        }
        images.Add(icon);
        TzsbStatusBar bar;
        bar.resize(520, 22);
        bar.SetImages(&images);
        TzsbStatusPanel* port = AddPanel(bar, 90);
        port->SetText("COM1");
        port->SetImageIndex(0);
        TzsbStatusPanel* state = AddPanel(bar, 150);
        state->SetText(QString::fromUtf8("Чтение ФП ..."));
        state->SetSpring(true);
        TzsbStatusPanel* flat = AddPanel(bar, 80, kkm::colorFromBgr(0x00E0FFFF));
        flat->SetBevel(kkm::pbsFlatBorder);
        flat->Colors().SetFlatBorderColor(kkm::colorFromBgr(0x00808080));
        flat->SetText(QString::fromUtf8("Ошибка"));
        flat->SetAlignment(kkm::taCenter);
        TzsbStatusPanel* raised = AddPanel(bar, 100);
        raised->SetBevel(kkm::pbsRaisedBorder);
        raised->SetAlignment(kkm::taRightJustify);
        raised->SetText("12:00");
        const QImage image = Render(bar, Qt::white);
        const Rect portAt = port->PanelRect();
        const Rect stateAt = state->PanelRect();
        const Rect flatAt = flat->PanelRect();
        const Rect raisedAt = raised->PanelRect();
        // The spring takes the room the others leave; the panels follow one another 2 apart.
        QVERIFY(stateAt.right - stateAt.left > 150);
        QCOMPARE(stateAt.left, portAt.right + 2);
        QCOMPARE(flatAt.left, stateAt.right + 2);
        QCOMPARE(raisedAt.left, flatAt.right + 2);
        QVERIFY(raisedAt.right - raisedAt.left >= 98);
        // The last panel is not the spring; it keeps at least its width less the gap and stays
        // within the bar.
        QVERIFY(raisedAt.right <= bar.width());
        // The lamp sits at the left of the port panel, inside its bevel.
        QCOMPARE(image.pixelColor(portAt.left + 2 + 8, portAt.top + 1 + 8), QColor(0, 160, 0));
        // The flat panel: its colour inside a grey line.
        QCOMPARE(image.pixelColor(flatAt.left, 10), kkm::colorFromBgr(0x00808080));
        // Inside the grey line, 3 pixels in and 2 down, is the panel's own colour.
        QCOMPARE(image.pixelColor(flatAt.left + 3, flatAt.top + 2), kkm::colorFromBgr(0x00E0FFFF));
        // Where each text is drawn: the first and last column of its dark grey pixels.
        auto textColumns = [&](const Rect& r) {
            int first = -1, last = -1;
            // Scans 2 pixels inside each edge to skip the bevel, and counts dark, weakly saturated
            // pixels as text, so the green lamp and coloured backgrounds are ignored.
            for (int x = r.left + 2; x < r.right - 2; ++x)
                for (int y = r.top + 2; y < r.bottom - 2; ++y)
                    if (const QColor c = image.pixelColor(x, y);
                        c.lightness() < 100 && c.saturation() < 60) {
                        if (first < 0)
                            first = x;
                        last = x;
                    }
            return std::pair{first, last};
        };
        const auto [portFirst, portLast] = textColumns(portAt);
        // The port text starts after the 16-pixel lamp.
        QVERIFY(portFirst >= portAt.left + 2 + 16); // "COM1" after the lamp
        QVERIFY(portLast > portFirst);
        const auto [stateFirst, stateLast] = textColumns(stateAt);
        // With no alignment set, the state text starts within 10 pixels of the panel's left.
        QVERIFY(stateFirst >= 0 && stateFirst < stateAt.left + 10);
        const auto [flatFirst, flatLast] = textColumns(flatAt);
        QVERIFY(flatFirst >= 0);
        // Centred: the left and right margins around the flat panel's text differ by at most 2.
        QVERIFY(qAbs((flatFirst - flatAt.left) - (flatAt.right - 1 - flatLast)) <= 2);
        const auto [raisedFirst, raisedLast] = textColumns(raisedAt);
        QVERIFY(raisedFirst >= 0);
        // Right-justified: the text's right margin is smaller than its left margin.
        QVERIFY(raisedAt.right - raisedLast < raisedFirst - raisedAt.left);
    }
};

int RunStatusBarTests(int argc, char** argv) {
    // qExec returns 0 when every test passed and nonzero otherwise.
    StatusBarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StatusBarTest.moc"
