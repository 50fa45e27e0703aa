#pragma once

#include "controls/common/ImageList.h"
#include "controls/common/Rect.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QPainter;

namespace kkm {

enum TzsbPanelBevelStyle { pbsSunkenBorder, pbsNoBorder, pbsRaisedBorder, pbsFlatBorder };
enum TzsbPanelDrawStyle { pdsText, pdsOwnerDraw };
// Horizontal placement of a panel's text and image.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TzsbStatusBar;
class TzsbStatusPanel;
class TzsbStatusPanels;

// The four colours of one panel. A change of a colour repaints the bar at once.
class TzsbPanelColors {
public:
    // The defaults are the button face, highlight and shadow colours of the application's palette.
    explicit TzsbPanelColors(TzsbStatusPanel* panel);
    TzsbPanelColors(const TzsbPanelColors&) = delete;
    TzsbPanelColors& operator=(const TzsbPanelColors&) = delete;

    QColor BackColor() const { return m_backColor; }
    QColor BorderHighLightColor() const { return m_borderHighLightColor; }
    QColor BorderShadowColor() const { return m_borderShadowColor; }
    QColor FlatBorderColor() const { return m_flatBorderColor; }
    void SetBackColor(const QColor& color);
    void SetBorderHighLightColor(const QColor& color);
    void SetBorderShadowColor(const QColor& color);
    void SetFlatBorderColor(const QColor& color);

    // Copies the four colours through their writers.
    void Assign(const TzsbPanelColors& source);

private:
    void Set(QColor& field, const QColor& color);

    TzsbStatusPanel* m_panel;
    QColor m_backColor;
    QColor m_borderHighLightColor;
    QColor m_borderShadowColor;
    QColor m_flatBorderColor;
};

// One panel of a TzsbStatusBar. Panels are made by TzsbStatusPanels::Add and belong to the
// collection. A writer that changes a value which is shown repaints the bar at once, also while
// the program processes no window messages; Hint and Tag repaint nothing.
class TzsbStatusPanel : public QObject {
    Q_OBJECT

public:
    ~TzsbStatusPanel() override;

    TzsbStatusPanels* Collection() const { return m_collection; }
    int Index() const;

    TAlignment Alignment() const { return m_alignment; }
    TzsbPanelBevelStyle Bevel() const { return m_bevel; }
    TzsbPanelColors& Colors() { return m_colors; }
    const TzsbPanelColors& Colors() const { return m_colors; }
    bool FitToContent() const { return m_fitToContent; }
    QString Hint() const { return m_hint; }
    int ImageIndex() const { return m_imageIndex; }
    QString Text() const { return m_text; }
    bool Spring() const { return m_spring; }
    TzsbPanelDrawStyle Style() const { return m_style; }
    int Tag() const { return m_tag; }
    bool Visible() const { return m_visible; }
    int Width() const { return m_width; }

    void SetAlignment(TAlignment value);
    void SetBevel(TzsbPanelBevelStyle value);
    void SetColors(const TzsbPanelColors& value) { m_colors.Assign(value); }
    void SetFitToContent(bool value);
    void SetHint(const QString& value) { m_hint = value; }
    void SetImageIndex(int value);
    void SetText(const QString& value);
    // At most one panel of a bar is a spring: making this one a spring clears every other's.
    void SetSpring(bool value);
    void SetStyle(TzsbPanelDrawStyle value);
    void SetTag(int value) { m_tag = value; }
    void SetVisible(bool value);
    void SetWidth(int value);

    // The width the text needs (CalcFitWidth); used instead of Width when FitToContent is set.
    int FitWidth() const { return m_fitWidth; }
    // The panel's place in the bar, as of the last layout.
    Rect PanelRect() const { return m_panelRect; }

    // The panel's name in a list of panels: its text, or the class name when it has none.
    QString GetDisplayName() const;

    // Copies every property of another panel through the writers. The connections of its
    // signals stay where they are: signals are connected to a panel, not copied.
    void Assign(const TzsbStatusPanel& source);

signals:
    void OnClick(kkm::TzsbStatusPanel* sender);
    void OnDblClick(kkm::TzsbStatusPanel* sender);
    void OnHint(kkm::TzsbStatusPanel* sender);

private:
    friend class TzsbStatusPanels;
    friend class TzsbPanelColors;
    explicit TzsbStatusPanel(TzsbStatusPanels* collection);
    void Changed();

    TzsbStatusPanels* m_collection;
    TAlignment m_alignment = taLeftJustify;
    TzsbPanelBevelStyle m_bevel = pbsSunkenBorder;
    TzsbPanelColors m_colors;
    bool m_fitToContent = false;
    QString m_hint;
    int m_imageIndex = -1;
    QString m_text;
    bool m_spring = false;
    TzsbPanelDrawStyle m_style = pdsText;
    int m_tag = 0;
    bool m_visible = true;
    int m_width = 50;
    int m_fitWidth = 50;
    Rect m_panelRect;
};

// The panels of one bar, in order.
class TzsbStatusPanels {
public:
    explicit TzsbStatusPanels(TzsbStatusBar* bar);
    TzsbStatusPanels(const TzsbStatusPanels&) = delete;
    TzsbStatusPanels& operator=(const TzsbStatusPanels&) = delete;
    virtual ~TzsbStatusPanels();

    TzsbStatusBar* GetOwner() const { return m_bar; }
    int Count() const { return int(m_items.size()); }
    TzsbStatusPanel* GetItem(int index) const { return m_items.at(std::size_t(index)).get(); }
    TzsbStatusPanel* operator[](int index) const { return GetItem(index); }

    // Adding, deleting and clearing repaint the bar.
    TzsbStatusPanel* Add();
    void Delete(int index);
    void Clear();
    // Makes this collection a copy of `source`, panel by panel.
    void Assign(const TzsbStatusPanels& source);

    // A change of `item` (or of the collection, for none): refreshes the item's FitWidth and
    // repaints the bar at once.
    virtual void Update(TzsbStatusPanel* item);
    // Lays the panels out in the bar's client rectangle (their PanelRect).
    void CalcPanelRects();
    // Measures the panel's text in the bar's font (FitWidth).
    void CalcFitWidth(TzsbStatusPanel* panel);

private:
    TzsbStatusBar* m_bar;
    std::vector<std::unique_ptr<TzsbStatusPanel>> m_items;
    int m_updating = 0;
};

// A status bar of coloured panels with bevels, images, owner drawing and per-panel click,
// double-click and hint events, one panel of which may take the spare width. The bar paints
// itself into an off-screen image and copies it in one step. A size grip in the bottom-right
// corner resizes the window. Child widgets (a progress bar, a button) may be placed on it.
class TzsbStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TzsbStatusBar(QWidget* owner = nullptr);
    ~TzsbStatusBar() override;

    TzsbStatusPanels& Panels() { return *m_panels; }
    const TzsbStatusPanels& Panels() const { return *m_panels; }
    // Copies the given panels into the bar's own collection.
    void SetPanels(const TzsbStatusPanels& panels) { m_panels->Assign(panels); }

    // The images the panels show by ImageIndex; the bar forgets a list that is destroyed.
    ImageList* Images() const { return m_images; }
    void SetImages(ImageList* images);

    // The fill of the bar outside the panels (the button face colour at first).
    QColor Color() const { return m_color; }
    void SetColor(const QColor& color);

    bool SizeGrip() const { return m_sizeGrip; }
    void SetSizeGrip(bool value);
    // A simple bar shows only SimpleText across its whole width, with no panels.
    bool SimplePanel() const { return m_simplePanel; }
    void SetSimplePanel(bool value);
    QString SimpleText() const { return m_simpleText; }
    void SetSimpleText(const QString& value);
    // With UseSystemFont the bar draws in the application's menu font, else in its own font().
    bool UseSystemFont() const { return m_useSystemFont; }
    void SetUseSystemFont(bool value);
    // The bar's own hint, shown over a simple bar.
    QString Hint() const { return m_hint; }
    void SetHint(const QString& value) { m_hint = value; }

    QFont SystemFont() const { return m_systemFont; }
    // The font text is drawn and measured in.
    QFont TextFont() const { return m_useSystemFont ? m_systemFont : font(); }
    // The least height the bar allows itself.
    int MinHeight() const { return m_minHeight; }
    // The size-grip square: the extent of a scroll bar, as the style gives it.
    int GripWidth() const;
    int GripHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Clicks and hints of a simple bar; in a bar with panels they go to the panels.
    void OnClick(kkm::TzsbStatusBar* sender);
    void OnDblClick(kkm::TzsbStatusBar* sender);
    void OnHint(kkm::TzsbStatusBar* sender);
    // Draws an owner-draw panel: `canvas` paints into the bar's off-screen image.
    void OnDrawPanel(kkm::TzsbStatusBar* bar, QPainter* canvas, kkm::TzsbStatusPanel* panel,
                     const kkm::Rect& rect);

protected:
    virtual void Click(const QPoint& pos);
    virtual void DblClick(const QPoint& pos);
    // Paints the whole bar; `canvas` covers the client rectangle.
    virtual void Paint(QPainter& canvas);

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TzsbStatusPanels;
    static QFont CreateSystemFont();
    Rect ClientRect() const { return {0, 0, width(), height()}; }
    TzsbStatusPanel* PanelAt(const QPoint& pos) const;
    bool InGrip(const QPoint& pos) const;
    void SetMinHeight(int value);
    // Repaints at once when the bar is on screen, else when it next is.
    void RepaintNow();

    std::unique_ptr<TzsbStatusPanels> m_panels;
    QPointer<ImageList> m_images;
    QColor m_color;
    bool m_sizeGrip = true;
    bool m_simplePanel = false;
    QString m_simpleText;
    bool m_useSystemFont = true;
    QString m_hint;
    QFont m_systemFont;
    int m_minHeight = 0;
    bool m_painting = false;
    bool m_pressed = false;
    bool m_gripDrag = false;
    QPoint m_gripStart;
    QSize m_gripStartSize;
};

} // namespace kkm
