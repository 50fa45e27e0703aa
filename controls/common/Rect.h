#pragma once

#include <QRect>

namespace kkm {

// A rectangle as the controls compute it: right and bottom are exclusive, so a rectangle
// (x1, y1, x2, y2) covers the pixels x1 to x2 - 1 and y1 to y2 - 1.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(int x, int y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    // The same pixels as a QRect; an empty rectangle gives an empty QRect.
    QRect toQRect() const {
        return isEmpty() ? QRect() : QRect(left, top, right - left, bottom - top);
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

} // namespace kkm
