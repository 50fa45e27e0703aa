#pragma once

#include "controls/common/Rect.h"

#include <QString>
#include <vector>

class QFont;

namespace kkm {

// What the layout of the status bar needs to know about one panel.
struct PanelGeometry {
    bool visible = true;
    bool fitToContent = false;
    int fitWidth = 50;
    int width = 50;
    bool spring = false;
};

// The panels' places in a bar with the given client rectangle. `gripWidth` is the room kept for
// the size grip at the right end of the last panel (the width of a vertical scroll bar); it is
// added only when there are two panels or more and the last one is visible. The spare width goes
// to the last visible spring panel, or to the last panel; when the panels need more than the
// client width nothing stretches and they run past the right edge. Panels are separated by gaps
// of 2 pixels that belong to no panel; an invisible panel gets an empty rectangle.
std::vector<Rect> CalcPanelRects(const std::vector<PanelGeometry>& panels, const Rect& client,
                                 int gripWidth);

// The width a panel needs for its text in `font`: the text's width plus 12, and 16 more when the
// panel shows an image (imageIndex 0 or more).
int CalcFitWidth(const QFont& font, const QString& text, int imageIndex);

// The size-grip square in the bottom-right corner of the client rectangle.
Rect SizeGripRect(const Rect& client, int gripWidth, int gripHeight);

// True when (x, y) lies in the part of the client rectangle that resizes the window: x greater
// than right - gripWidth and y greater than bottom - gripHeight.
bool InSizeGrip(const Rect& client, int x, int y, int gripWidth, int gripHeight);

} // namespace kkm
