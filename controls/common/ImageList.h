#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>

class QPainter;

namespace kkm {

// A list of 16 x 16 images that controls draw by index (the status bar's panel images).
class ImageList : public QObject {
    Q_OBJECT
public:
    static constexpr int ImageSize = 16;

    explicit ImageList(QObject* owner = nullptr);

    // Adds an image, scaled to 16 x 16 when it has another size; returns its index.
    int Add(const QPixmap& image);
    int Count() const { return int(m_images.size()); }
    QPixmap Image(int index) const;
    // Draws image `index` with its top-left corner at (x, y); an index out of range draws nothing.
    void Draw(QPainter& painter, int x, int y, int index) const;

private:
    QList<QPixmap> m_images;
};

} // namespace kkm
