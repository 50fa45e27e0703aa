/*
 * Draws the program's pictures with QPainter instead of loading image files. picture paints a dark
 * gradient with a ruled tape strip and a magnifier on it, all sized as fractions of the target
 * rectangle, so the splash and About sizes share one drawing. ToolIcon paints 24 x 24 tool bar
 * icons chosen by index. Nothing is cached, so each call draws the pixmap again.
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kkm::eklz {

namespace {

void drawTape(QPainter& p, const QRectF& r) {
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    bg.setColorAt(1, QColor(0x0b, 0x16, 0x2c));
    p.fillRect(r, bg);
    // The tape spans 46% of the width, centred, and runs from 8% to 78% of the height.
    const double w = r.width() * 0.46;
    QRectF tape(r.left() + (r.width() - w) / 2, r.top() + r.height() * 0.08, w, r.height() * 0.7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf1, 0xe6));
    p.drawRect(tape);
    // The pen width follows the picture's width but never drops below one pixel: 99 / 150 is about
    // 0.66, so the About picture uses 1.
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), std::max(1.0, r.width() / 150)));
    // Thirteen lines divide the tape into 14 bands. Every third line (i = 3, 6, 9, 12) is drawn at
    // 0.5 rather than 0.8 of the ruled width.
    const double step = tape.height() / 14;
    for (int i = 1; i < 14; ++i) {
        const double len = (i % 3 == 0) ? 0.5 : 0.8;
        p.drawLine(QPointF(tape.left() + tape.width() * 0.1, tape.top() + i * step),
                   QPointF(tape.left() + tape.width() * (0.1 + len * 0.8), tape.top() + i * step));
    }
    // The magnifier.
    const double d = r.width() * 0.42;
    // The lens overlaps the tape's lower right corner. Its handle runs diagonally outward from
    // 0.35 to 0.75 of d past the centre.
    QRectF lens(tape.right() - d * 0.6, tape.bottom() - d * 0.9, d, d);
    p.setBrush(QColor(0xa0, 0xd0, 0xff, 90));
    p.setPen(QPen(QColor(0xe0, 0xb0, 0x30), std::max(2.0, r.width() / 40)));
    p.drawEllipse(lens);
    p.drawLine(lens.center() + QPointF(d * 0.35, d * 0.35),
               lens.center() + QPointF(d * 0.75, d * 0.75));
}

QPixmap picture(int w, int h, bool title) {
    // The pixmap starts uninitialised, but drawTape's gradient fill covers all of it.
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawTape(p, QRectF(0, 0, w, h));
    if (title) {
        p.setPen(Qt::white);
        QFont f = p.font();
        // The title text is 1/16 of the picture's height, which is 25 pixels for the 400-pixel
        // splash.
        f.setPixelSize(h / 16);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, h * 0.82, w, h * 0.16), Qt::AlignCenter, QStringLiteral("Проба ЭКЛЗ"));
    }
    return pm;
}

} // namespace

QPixmap SplashPicture() {
    return picture(300, 400, true);
}

QPixmap AboutPicture() {
    return picture(99, 242, false);
}

QIcon ToolIcon(int index) {
    QPixmap pm(24, 24);
    // Filled transparent so only the drawn shape shows on the tool bar.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x30, 0x50), 1.5));
    switch (index) {
    case 0: // a tape and a magnifier
        p.setBrush(QColor(0xf4, 0xf1, 0xe6));
        p.drawRect(QRectF(4, 2, 10, 18));
        p.setBrush(QColor(0xa0, 0xd0, 0xff, 160));
        p.drawEllipse(QRectF(9, 9, 10, 10));
        p.drawLine(QPointF(18, 18), QPointF(22, 22));
        break;
    case 1: // a diskette
        p.setBrush(QColor(0x40, 0x60, 0xa0));
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.drawRect(QRectF(6, 14, 12, 7));
        break;
    case 2: // a printer
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 2, 10, 8));
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRoundedRect(QRectF(2, 9, 20, 9), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 15, 10, 7));
        break;
    // Any index other than 0, 1 or 2, negatives included, gives the gear.
    default: { // a gear
        p.setBrush(QColor(0x80, 0x80, 0x90));
        QPainterPath path;
        path.addEllipse(QPointF(12, 12), 8, 8);
        p.drawPath(path);
        // Eight teeth, one every 45 degrees. Each is a 4 x 4 square drawn at the rim after
        // rotating about the centre, and save/restore undoes the transform for the next tooth.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(45 * i);
            p.drawRect(QRectF(-2, -11, 4, 4));
            p.restore();
        }
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    }
    return QIcon(pm);
}

} // namespace kkm::eklz
