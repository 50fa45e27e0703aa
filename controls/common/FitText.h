#pragma once

class QFont;
class QLabel;
class QString;

namespace kkm {

// Sets `text` into `label`, wrapped at `width` in `font`, or in a smaller size of that font (by
// half points, down to `smallestPoints`) when it would need more than `height` pixels: a long
// text stays whole within its place. Returns the height the wrapped text takes, at most
// `height`.
int fitWrappedText(QLabel* label, const QString& text, const QFont& font, int width, int height,
                   double smallestPoints);

} // namespace kkm
