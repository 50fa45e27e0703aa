/*
 * Implements a status bar of panels. Each panel keeps its text, image index, bevel, alignment,
 * colours and width, and reports each real change to its collection. The collection recomputes
 * that panel's fit width from the bar's text font and repaints the bar, unless a collection Assign
 * is running. Paint draws into an off-screen pixmap in this order: fill the client area, recompute
 * every panel rectangle, draw the simple text or each panel, then draw the size grip. Mouse and
 * tooltip handlers find panels through the stored rectangles and emit click, double-click and hint
 * signals from the bar or the panel.
 */
#include "controls/statusbar/zsbStatusBar.h"

#include "controls/statusbar/StatusBarLayout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <initializer_list>

namespace kkm {

namespace {

// The bar takes this height when it is built, and sizeHint never returns less.
// SetUseSystemFont(true) also sets it as the minimum height.
constexpr int DefaultHeight = 19;
constexpr int ImageSize = ImageList::ImageSize;

void Fill(QPainter& canvas, const Rect& rect, const QColor& color) {
    if (!rect.isEmpty())
        canvas.fillRect(rect.toQRect(), color);
}

// A line through axis-parallel points, each segment drawn up to but not including its end point.
void Polyline(QPainter& canvas, std::initializer_list<QPoint> points, const QColor& color) {
    const QPoint* from = points.begin();
    for (const QPoint* to = from + 1; to != points.end(); from = to, ++to) {
        // A vertical step leaves out the end point on whichever side it lies. From (5, 10) to (5,
        // 3) fills y 4 to 10; from (5, 3) to (5, 10) fills y 3 to 9.
        if (from->x() == to->x()) {
            const int y1 = from->y() < to->y() ? from->y() : to->y() + 1;
            const int y2 = from->y() < to->y() ? to->y() - 1 : from->y();
            // A QRect built from two corners includes both, so the fill is one pixel wide.
            canvas.fillRect(QRect(QPoint(from->x(), y1), QPoint(from->x(), y2)), color);
        } else {
            const int x1 = from->x() < to->x() ? from->x() : to->x() + 1;
            const int x2 = from->x() < to->x() ? to->x() - 1 : from->x();
            canvas.fillRect(QRect(QPoint(x1, from->y()), QPoint(x2, from->y())), color);
        }
    }
}

// A sunken bevel puts the shadow colour on the left and top and the highlight on the right and
// bottom. A raised bevel swaps the two colours.
void DrawPanelBevel(QPainter& canvas, const TzsbStatusPanel& panel, const Rect& r) {
    const TzsbPanelColors& colors = panel.Colors();
    QColor first = colors.BorderShadowColor();
    QColor second = colors.BorderHighLightColor();
    switch (panel.Bevel()) {
    case pbsRaisedBorder:
        std::swap(first, second);
        [[fallthrough]];
    case pbsSunkenBorder:
        // The left column is filled from r.bottom up to r.top + 1, and the top row from r.left to
        // r.right - 1, so the top-left corner pixel comes from the top row.
        Polyline(canvas, {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}}, first);
        // Fills the right column r.right - 1 from r.top to r.bottom - 2, then the bottom row
        // r.bottom - 1 from r.right - 1 down to r.left.
        Polyline(canvas,
                 {{r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left - 1, r.bottom - 1}},
                 second);
        break;
    case pbsFlatBorder: {
        const QColor c = colors.FlatBorderColor();
        // A flat border is four one-pixel lines on the inner edge of r.
        Fill(canvas, {r.left, r.top, r.right, r.top + 1}, c);
        Fill(canvas, {r.left, r.bottom - 1, r.right, r.bottom}, c);
        Fill(canvas, {r.left, r.top, r.left + 1, r.bottom}, c);
        Fill(canvas, {r.right - 1, r.top, r.right, r.bottom}, c);
        break;
    }
    case pbsNoBorder:
        break;
    }
}

void DrawLine(QPainter& canvas, const Rect& r, const QString& text, Qt::Alignment horizontal) {
    // The text is drawn as one line, vertically centred in r, without wrapping.
    if (!r.isEmpty())
        canvas.drawText(r.toQRect(), int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

// taLeftJustify breaks out to the shared left-alignment return, which also serves any value
// outside the three cases.
Qt::Alignment HorizontalAlignment(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

void DrawPanelText(QPainter& canvas, const TzsbStatusPanel& panel, const Rect& r) {
    DrawLine(canvas, r, panel.Text(), HorizontalAlignment(panel.Alignment()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TzsbPanelColors

TzsbPanelColors::TzsbPanelColors(TzsbStatusPanel* panel)
    : m_panel(panel), m_backColor(QApplication::palette().color(QPalette::Button)),
      m_borderHighLightColor(QApplication::palette().color(QPalette::Light)),
      m_borderShadowColor(QApplication::palette().color(QPalette::Dark)),
      m_flatBorderColor(QApplication::palette().color(QPalette::Light)) {}

// Only a real change notifies the owning panel, so setting an equal colour causes no repaint.
// Without a panel the colour is only stored.
void TzsbPanelColors::Set(QColor& field, const QColor& color) {
    if (field == color)
        return;
    field = color;
    if (m_panel)
        m_panel->Changed();
}

void TzsbPanelColors::SetBackColor(const QColor& color) {
    Set(m_backColor, color);
}

void TzsbPanelColors::SetBorderHighLightColor(const QColor& color) {
    Set(m_borderHighLightColor, color);
}

void TzsbPanelColors::SetBorderShadowColor(const QColor& color) {
    Set(m_borderShadowColor, color);
}

void TzsbPanelColors::SetFlatBorderColor(const QColor& color) {
    Set(m_flatBorderColor, color);
}

// Each colour goes through its setter, so every colour that differs causes its own Changed and
// repaint.
void TzsbPanelColors::Assign(const TzsbPanelColors& source) {
    SetBackColor(source.BackColor());
    SetBorderHighLightColor(source.BorderHighLightColor());
    SetBorderShadowColor(source.BorderShadowColor());
    SetFlatBorderColor(source.FlatBorderColor());
}

// ---------------------------------------------------------------------------------------------
// TzsbStatusPanel

TzsbStatusPanel::TzsbStatusPanel(TzsbStatusPanels* collection)
    : m_collection(collection), m_colors(this) {}

TzsbStatusPanel::~TzsbStatusPanel() = default;

// Searches the collection by identity and returns -1 when the panel is not in it.
int TzsbStatusPanel::Index() const {
    for (int i = 0; i < m_collection->Count(); ++i)
        if (m_collection->GetItem(i) == this)
            return i;
    return -1;
}

QString TzsbStatusPanel::GetDisplayName() const {
    return m_text.isEmpty() ? QStringLiteral("TzsbStatusPanel") : m_text;
}

// Every panel change goes through the collection. The collection recomputes this panel's fit width
// and then repaints the bar.
void TzsbStatusPanel::Changed() {
    m_collection->Update(this);
}

void TzsbStatusPanel::SetAlignment(TAlignment value) {
    if (m_alignment == value)
        return;
    m_alignment = value;
    Changed();
}

void TzsbStatusPanel::SetBevel(TzsbPanelBevelStyle value) {
    if (m_bevel == value)
        return;
    m_bevel = value;
    Changed();
}

void TzsbStatusPanel::SetFitToContent(bool value) {
    if (m_fitToContent == value)
        return;
    m_fitToContent = value;
    // The fit width is computed before Changed. Changed computes it once more through the
    // collection's Update.
    m_collection->CalcFitWidth(this);
    Changed();
}

void TzsbStatusPanel::SetImageIndex(int value) {
    if (m_imageIndex == value)
        return;
    m_imageIndex = value;
    Changed();
}

void TzsbStatusPanel::SetText(const QString& value) {
    if (m_text == value)
        return;
    m_text = value;
    Changed();
}

void TzsbStatusPanel::SetSpring(bool value) {
    if (m_spring == value)
        return;
    m_spring = value;
    // Turning spring on clears it on the other panels by writing their field directly. They raise
    // no Changed of their own, and the one Changed below repaints for all of them.
    if (value)
        for (int i = 0; i < m_collection->Count(); ++i)
            if (TzsbStatusPanel* other = m_collection->GetItem(i); other != this)
                other->m_spring = false;
    Changed();
}

void TzsbStatusPanel::SetStyle(TzsbPanelDrawStyle value) {
    if (m_style == value)
        return;
    m_style = value;
    Changed();
}

void TzsbStatusPanel::SetVisible(bool value) {
    if (m_visible == value)
        return;
    m_visible = value;
    Changed();
}

void TzsbStatusPanel::SetWidth(int value) {
    if (m_width == value)
        return;
    m_width = value;
    Changed();
}

// Copies through the setters, so each property that differs raises its own Changed. Inside the
// collection's Assign these changes do not repaint, because m_updating is above zero.
void TzsbStatusPanel::Assign(const TzsbStatusPanel& source) {
    if (&source == this)
        return;
    SetAlignment(source.Alignment());
    SetBevel(source.Bevel());
    SetColors(source.Colors());
    SetFitToContent(source.FitToContent());
    SetHint(source.Hint());
    SetImageIndex(source.ImageIndex());
    SetText(source.Text());
    SetSpring(source.Spring());
    SetStyle(source.Style());
    SetTag(source.Tag());
    SetVisible(source.Visible());
    SetWidth(source.Width());
}

// ---------------------------------------------------------------------------------------------
// TzsbStatusPanels

TzsbStatusPanels::TzsbStatusPanels(TzsbStatusBar* bar) : m_bar(bar) {}

TzsbStatusPanels::~TzsbStatusPanels() = default;

// The collection owns its panels through unique_ptr. The returned pointer stays valid while other
// panels are added, until this panel is deleted or the collection is cleared.
TzsbStatusPanel* TzsbStatusPanels::Add() {
    m_items.push_back(std::unique_ptr<TzsbStatusPanel>(new TzsbStatusPanel(this)));
    TzsbStatusPanel* panel = m_items.back().get();
    Update(nullptr);
    return panel;
}

// The index must lie in 0 to Count() - 1.
void TzsbStatusPanels::Delete(int index) {
    m_items.erase(m_items.begin() + index);
    Update(nullptr);
}

void TzsbStatusPanels::Clear() {
    m_items.clear();
    Update(nullptr);
}

void TzsbStatusPanels::Assign(const TzsbStatusPanels& source) {
    if (&source == this)
        return;
    // While m_updating is above zero, no Add and no property copy repaints. A single repaint
    // follows once the counter is back to zero.
    ++m_updating;
    m_items.clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.GetItem(i));
    --m_updating;
    Update(nullptr);
}

// A null item, as passed by Add, Delete, Clear and Assign, only repaints. A panel first gets its
// fit width recomputed from the bar's current text font.
void TzsbStatusPanels::Update(TzsbStatusPanel* item) {
    if (item)
        CalcFitWidth(item);
    if (m_updating == 0)
        m_bar->RepaintNow();
}

// Runs on every paint and resize. The rectangles are stored in the panels, and PanelAt uses them
// for hit tests between paints.
void TzsbStatusPanels::CalcPanelRects() {
    std::vector<PanelGeometry> geometry;
    geometry.reserve(m_items.size());
    for (const auto& p : m_items)
        geometry.push_back(
            {p->m_visible, p->m_fitToContent, p->m_fitWidth, p->m_width, p->m_spring});
    // CalcPanelRects returns one rectangle per panel, so rects[i] belongs to m_items[i]; with no
    // panels both are empty.
    const std::vector<Rect> rects =
        kkm::CalcPanelRects(geometry, m_bar->ClientRect(), m_bar->GripWidth());
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->m_panelRect = rects[i];
}

void TzsbStatusPanels::CalcFitWidth(TzsbStatusPanel* panel) {
    panel->m_fitWidth = kkm::CalcFitWidth(m_bar->TextFont(), panel->m_text, panel->m_imageIndex);
}

// ---------------------------------------------------------------------------------------------
// TzsbStatusBar

TzsbStatusBar::TzsbStatusBar(QWidget* owner)
    : QWidget(owner), m_panels(std::make_unique<TzsbStatusPanels>(this)),
      m_color(QApplication::palette().color(QPalette::Button)) {
    // The bar keeps a font of its own instead of following its window's.
    QFont own = font();
    own.setResolveMask(QFont::AllPropertiesResolved);
    setFont(own);
    m_systemFont = CreateSystemFont();
    // Set after setFont, so the bar starts with no minimum height whatever the font change did.
    // sizeHint then gives DefaultHeight.
    m_minHeight = 0;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Mouse tracking delivers moves without a button held, so mouseMoveEvent can change the cursor
    // over the grip.
    setMouseTracking(true);
    resize(width(), DefaultHeight);
}

TzsbStatusBar::~TzsbStatusBar() = default;

QFont TzsbStatusBar::CreateSystemFont() {
    return QApplication::font("QMenu");
}

// The grip is a square whose side is the style's scroll-bar thickness, which GripHeight also
// returns.
int TzsbStatusBar::GripWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int TzsbStatusBar::GripHeight() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QSize TzsbStatusBar::sizeHint() const {
    // The preferred size is 100 wide and at least DefaultHeight tall. With the fixed vertical
    // policy, this height is the one layouts use.
    return {100, std::max(DefaultHeight, m_minHeight)};
}

QSize TzsbStatusBar::minimumSizeHint() const {
    return {0, m_minHeight};
}

// The bar keeps only the pointer. A null list makes every panel draw text alone.
void TzsbStatusBar::SetImages(ImageList* images) {
    m_images = images;
    update();
}

void TzsbStatusBar::SetColor(const QColor& color) {
    m_color = color;
    update();
}

void TzsbStatusBar::SetSizeGrip(bool value) {
    m_sizeGrip = value;
    update();
}

void TzsbStatusBar::SetSimplePanel(bool value) {
    m_simplePanel = value;
    update();
}

// The bar repaints only in simple mode, the one mode where this text is shown.
void TzsbStatusBar::SetSimpleText(const QString& value) {
    m_simpleText = value;
    if (m_simplePanel)
        update();
}

// Turning the system font on sets the minimum height to DefaultHeight. Turning it off leaves the
// minimum as it was.
void TzsbStatusBar::SetUseSystemFont(bool value) {
    m_useSystemFont = value;
    if (value)
        SetMinHeight(DefaultHeight);
    update();
}

// Grows the bar at once when it is shorter than the new minimum, but never shrinks it.
void TzsbStatusBar::SetMinHeight(int value) {
    m_minHeight = value;
    updateGeometry();
    if (height() < value)
        resize(width(), value);
}

// A visible bar repaints synchronously. A change made while Paint runs, for example from an
// OnDrawPanel handler, only schedules an update, so painting is not entered again.
void TzsbStatusBar::RepaintNow() {
    if (isVisible() && !m_painting)
        repaint();
    else
        update();
}

// Uses the rectangles from the last CalcPanelRects, and the first panel whose rectangle holds pos
// wins. Invisible panels have zero-width rectangles and never match.
TzsbStatusPanel* TzsbStatusBar::PanelAt(const QPoint& pos) const {
    for (int i = 0; i < m_panels->Count(); ++i) {
        TzsbStatusPanel* panel = m_panels->GetItem(i);
        if (panel->PanelRect().contains(pos.x(), pos.y()))
            return panel;
    }
    return nullptr;
}

bool TzsbStatusBar::InGrip(const QPoint& pos) const {
    return m_sizeGrip && InSizeGrip(ClientRect(), pos.x(), pos.y(), GripWidth(), GripHeight());
}

// In simple mode the whole bar is one panel and the bar emits the signal. Otherwise the panel
// under pos emits it, and a click in a gap or past the last panel emits nothing.
void TzsbStatusBar::Click(const QPoint& pos) {
    if (m_simplePanel) {
        emit OnClick(this);
        return;
    }
    if (TzsbStatusPanel* panel = PanelAt(pos))
        emit panel->OnClick(panel);
}

void TzsbStatusBar::DblClick(const QPoint& pos) {
    if (m_simplePanel) {
        emit OnDblClick(this);
        return;
    }
    if (TzsbStatusPanel* panel = PanelAt(pos))
        emit panel->OnDblClick(panel);
}

void TzsbStatusBar::Paint(QPainter& canvas) {
    const Rect client = ClientRect();
    canvas.setBrush(m_color);
    Fill(canvas, client, m_color);
    // The rectangles are recomputed on every paint, so changes to width or panels show without a
    // separate layout step.
    m_panels->CalcPanelRects();
    canvas.setFont(TextFont());
    const QColor textColor = palette().color(QPalette::WindowText);
    canvas.setPen(textColor);

    if (m_simplePanel) {
        DrawLine(canvas, client, m_simpleText, Qt::AlignLeft);
    } else {
        // A panel whose style is not pdsText is drawn only when something listens to OnDrawPanel.
        // Otherwise its area keeps the bar colour.
        const bool ownerDraw =
            isSignalConnected(QMetaMethod::fromSignal(&TzsbStatusBar::OnDrawPanel));
        const int count = m_panels->Count();
        for (int i = 0; i < count; ++i) {
            TzsbStatusPanel* panel = m_panels->GetItem(i);
            Rect a = panel->PanelRect();
            // A panel that runs past the client edge is cut at that edge, and no later panel is
            // painted.
            const bool cut = a.right > client.right;
            if (cut)
                a.right = client.right;
            if (panel->Visible()) {
                if (panel->Style() == pdsText) {
                    canvas.setFont(TextFont());
                    canvas.setPen(textColor);
                    DrawPanelBevel(canvas, *panel, a);
                    // The back colour fills the area inside the one-pixel bevel. A further pixel
                    // on each side then pads the text.
                    a = {a.left + 1, a.top + 1, a.right - 1, a.bottom - 1};
                    const QColor back = panel->Colors().BackColor();
                    Fill(canvas, a, back);
                    // The brush is left at this back colour, so the size-grip fill at the end uses
                    // the back colour of the last text panel painted, or the bar colour.
                    canvas.setBrush(back);
                    a.left += 1;
                    a.right -= 1;
                    // The last panel leaves the grip's width free, so its text does not run under
                    // the grip.
                    if (i == count - 1 && m_sizeGrip)
                        a.right -= GripWidth();
                    if (panel->ImageIndex() < 0 || !m_images) {
                        DrawPanelText(canvas, *panel, a);
                    } else {
                        canvas.save();
                        // Clipping keeps the image and text inside the panel. An empty area gives
                        // a zero-size clip that draws nothing.
                        canvas.setClipRect(a.isEmpty() ? QRect(a.left, a.top, 0, 0) : a.toQRect());
                        // Centres the image vertically. For example, a 13-pixel-high area at top 4
                        // gives y = 4 + (13 - 16) / 2 = 4 - 1 = 3.
                        const int y = a.top + (a.height() - ImageSize) / 2;
                        const QString text = panel->Text();
                        switch (panel->Alignment()) {
                        case taLeftJustify:
                            m_images->Draw(canvas, a.left, y, panel->ImageIndex());
                            if (!text.isEmpty()) {
                                // The text starts 20 pixels to the right: 16 for the image and a
                                // gap of 4.
                                a.left += 20;
                                DrawPanelText(canvas, *panel, a);
                            }
                            break;
                        case taRightJustify: {
                            const int imageLeft = a.right - ImageSize;
                            m_images->Draw(canvas, imageLeft, y, panel->ImageIndex());
                            if (!text.isEmpty()) {
                                // The text ends 2 pixels left of the image.
                                a.right = imageLeft - 2;
                                DrawPanelText(canvas, *panel, a);
                            }
                            break;
                        }
                        case taCenter: {
                            // The image and text are centred as one block of text width plus 20.
                            // For example, an area 100 wide starting at 10 with text 40 wide gives
                            // w = 60, the image at 30 and the text from 50.
                            const int w = canvas.fontMetrics().horizontalAdvance(text) + 20;
                            const int imageLeft = a.left + (a.width() - w) / 2;
                            m_images->Draw(canvas, imageLeft, y, panel->ImageIndex());
                            a.left = imageLeft + 20;
                            DrawLine(canvas, a, text, Qt::AlignLeft);
                            break;
                        }
                        }
                        canvas.restore();
                    }
                } else if (ownerDraw) {
                    // The handler gets the full panel rectangle, not the cut one, and the bar
                    // itself draws nothing for this panel, not even its bevel.
                    emit OnDrawPanel(this, &canvas, panel, panel->PanelRect());
                }
            }
            if (cut)
                break;
        }
    }

    // The grip is not drawn while the window is maximized, minimized or full screen.
    const Qt::WindowStates state = window()->windowState();
    if (m_sizeGrip &&
        !(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        const Rect grip = SizeGripRect(client, GripWidth(), GripHeight());
        // The style draws the grip one pixel up and to the left of the grip square. The clip
        // leaves out the square's first 3 rows and columns. The grip is drawn over a fill in the
        // current brush, so the panel beneath does not show through.
        const Rect moved = {grip.left - 1, grip.top - 1, grip.right - 1, grip.bottom - 1};
        canvas.save();
        canvas.setClipRect(
            QRect(QPoint(grip.left + 3, grip.top + 3), QPoint(grip.right - 1, grip.bottom - 1)));
        canvas.fillRect(moved.toQRect(), canvas.brush());
        QStyleOptionSizeGrip option;
        option.initFrom(this);
        option.rect = moved.toQRect();
        option.corner = Qt::BottomRightCorner;
        style()->drawControl(QStyle::CE_SizeGrip, &option, &canvas, this);
        canvas.restore();
    }
}

void TzsbStatusBar::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    // While m_painting is set, a RepaintNow called from Paint falls back to update().
    m_painting = true;
    // The pixmap is sized in device pixels and then copied in one draw, so the widget gets the
    // whole bar at once at the screen's resolution.
    QPixmap bitmap(size() * devicePixelRatioF());
    bitmap.setDevicePixelRatio(devicePixelRatioF());
    {
        // The painter ends with this scope, before the pixmap is drawn onto the widget.
        QPainter canvas(&bitmap);
        Paint(canvas);
    }
    QPainter(this).drawPixmap(0, 0, bitmap);
    m_painting = false;
}

void TzsbStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the panel rectangles current for hit tests that come before the next paint.
    m_panels->CalcPanelRects();
}

// The hint signal fires before the hint is read, so a handler can still set the hint text of the
// bar or panel that is about to show.
bool TzsbStatusBar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    if (m_simplePanel) {
        emit OnHint(this);
        if (m_hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), m_hint, this);
    } else if (TzsbStatusPanel* panel = PanelAt(help->pos())) {
        emit panel->OnHint(panel);
        // Passing the panel rectangle hides the tooltip once the mouse leaves that panel.
        if (panel->Hint().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), panel->Hint(), this,
                               panel->PanelRect().toQRect());
    } else {
        QToolTip::hideText();
    }
    // A tooltip event is always consumed here, so QWidget's own tooltip handling never runs for
    // this bar.
    return true;
}

void TzsbStatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        SetMinHeight(QFontMetrics(font()).size(Qt::TextSingleLine, QStringLiteral("Xy")).height() +
                     6);
        update();
    }
}

void TzsbStatusBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // A press in the grip resizes the window and never starts a click.
    if (InGrip(pos)) {
        // The grip belongs to the window frame: it resizes the window and is no click.
        QWidget* top = window();
        // The windowing system's own resize is tried first. If it is not available, mouse moves
        // resize the window instead, except when it is maximized or full screen.
        if (top->windowHandle() &&
            top->windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge))
            return;
        if (!(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            m_gripDrag = true;
            m_gripStart = event->globalPosition().toPoint();
            // The start point and size are kept so each move sets the size from the total offset
            // since the press.
            m_gripStartSize = top->size();
        }
        return;
    }
    m_pressed = true;
}

void TzsbStatusBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_gripDrag) {
        const QPoint delta = event->globalPosition().toPoint() - m_gripStart;
        // For example, a press at (500, 400) on a 640 x 480 window with the mouse now at (530,
        // 390) gives a size of 670 x 470.
        window()->resize(m_gripStartSize + QSize(delta.x(), delta.y()));
        return;
    }
    if (InGrip(event->position().toPoint()))
        setCursor(Qt::SizeFDiagCursor);
    else
        unsetCursor();
}

void TzsbStatusBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (m_gripDrag) {
        m_gripDrag = false;
        return;
    }
    // A release is a click only after a left press outside the grip, and only when the release is
    // still inside the bar.
    if (!m_pressed)
        return;
    m_pressed = false;
    const QPoint pos = event->position().toPoint();
    if (rect().contains(pos))
        Click(pos);
}

void TzsbStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Clearing the flag keeps the release that ends a double click from also counting as a click.
    m_pressed = false;
    const QPoint pos = event->position().toPoint();
    // Double clicks in the grip are ignored.
    if (!InGrip(pos))
        DblClick(pos);
}

} // namespace kkm
