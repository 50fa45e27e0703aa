/*
 * Lays out status-bar panels from their geometry. Panel widths are summed into right edges, and
 * spare client width widens one panel. The edges are then turned into rectangles with 2-pixel gaps
 * between panels. Also measures the width a panel needs for its content and tests the size-grip
 * corner.
 */
#include "controls/statusbar/StatusBarLayout.h"

#include <QFontMetrics>

namespace kkm {

namespace {

// Right edges of the panels, measured from the left of the bar.
std::vector<int> RightEdges(const std::vector<PanelGeometry>& panels,
                            const std::vector<int>& widths, int gripWidth) {
    const std::size_t n = panels.size();
    std::vector<int> edges(n);
    int edge = 0;
    for (std::size_t i = 0; i < n; ++i) {
        edge += widths[i];
        edges[i] = edge;
    }
    // The grip room is added to the last edge only, so it widens the last panel alone. A bar with
    // a single panel gets none.
    if (n >= 2 && panels[n - 1].visible)
        edges[n - 1] += gripWidth;
    return edges;
}

} // namespace

std::vector<Rect> CalcPanelRects(const std::vector<PanelGeometry>& panels, const Rect& client,
                                 int gripWidth) {
    const std::size_t n = panels.size();
    if (n == 0)
        return {};
    std::vector<int> widths(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PanelGeometry& p = panels[i];
        widths[i] = !p.visible ? 0 : p.fitToContent ? p.fitWidth : p.width;
    }
    std::vector<int> edges = RightEdges(panels, widths, gripWidth);

    // Only the last visible spring panel counts, and -1 means there is none.
    int spring = -1;
    for (std::size_t i = 0; i < n; ++i)
        if (panels[i].visible && panels[i].spring)
            spring = int(i);
    // When the panels fit, the spare width goes to one panel and the edges are summed again. For
    // example, with client right 300 and last edge 250, that panel gains 50 and every edge from it
    // onward moves 50 to the right.
    if (client.right >= edges[n - 1]) {
        const std::size_t target = spring >= 0 ? std::size_t(spring) : n - 1;
        widths[target] += client.right - edges[n - 1];
        edges = RightEdges(panels, widths, gripWidth);
    }

    const int top = client.top + 2;
    std::vector<Rect> rects(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int left = i == 0 ? client.left : edges[i - 1];
        if (!panels[i].visible)
            rects[i] = {left, top, left, client.bottom};
        else
            rects[i] = {left, top, i == n - 1 ? edges[i] : edges[i] - 2, client.bottom};
    }
    return rects;
}

int CalcFitWidth(const QFont& font, const QString& text, int imageIndex) {
    const int width = QFontMetrics(font).horizontalAdvance(text) + 12;
    // The 16 extra pixels make room for the panel's image.
    return imageIndex >= 0 ? width + 16 : width;
}

Rect SizeGripRect(const Rect& client, int gripWidth, int gripHeight) {
    return {client.right - gripWidth, client.bottom - gripHeight, client.right, client.bottom};
}

bool InSizeGrip(const Rect& client, int x, int y, int gripWidth, int gripHeight) {
    return client.contains(x, y) && x > client.right - gripWidth && y > client.bottom - gripHeight;
}

} // namespace kkm
