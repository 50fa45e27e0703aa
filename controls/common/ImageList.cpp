/*
 * Keeps pixmaps at 16 x 16 and looks them up or draws them by the index Add returned. An index out
 * of range gives an empty pixmap or draws nothing.
 */
#include "controls/common/ImageList.h"

#include <QPainter>

namespace kkm {

ImageList::ImageList(QObject* owner) : QObject(owner) {}

int ImageList::Add(const QPixmap& image) {
    // An image that is already 16 x 16 is stored as it is.
    if (image.size() == QSize(ImageSize, ImageSize))
        m_images.append(image);
    else
        m_images.append(
            image.scaled(ImageSize, ImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return int(m_images.size()) - 1;
}

QPixmap ImageList::Image(int index) const {
    return index >= 0 && index < Count() ? m_images[index] : QPixmap();
}

void ImageList::Draw(QPainter& painter, int x, int y, int index) const {
    if (index >= 0 && index < Count())
        painter.drawPixmap(x, y, m_images[index]);
}

} // namespace kkm
