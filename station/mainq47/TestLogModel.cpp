/*
 * Holds the test log as a flat three-column table model: icon, time and text. Rows are only
 * appended one by one or all cleared, and each change is announced so attached views update. The
 * icons are drawn in code at 16×16 and built once for the whole program.
 */
#include "TestLogModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kkm::stationq47 {

namespace {

// Paints on a transparent 16×16 pixmap with antialiasing. Icon 0 and 1 have their own pictures;
// any other number gets the failure cross.
QPixmap drawPicture(int icon) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (icon == 0) {
        // Start: a blue arrow head.
        QPainterPath path;
        path.moveTo(4, 2);
        path.lineTo(13, 8);
        path.lineTo(4, 14);
        path.closeSubpath();
        p.fillPath(path, QColor(0x20, 0x50, 0xC0));
    } else if (icon == 1) {
        // Success: a green disc with a tick.
        p.setBrush(QColor(0x20, 0xA0, 0x30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(1, 1, 14, 14);
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 5)}));
    } else {
        // Failure: a red disc with a cross.
        p.setBrush(QColor(0xD0, 0x20, 0x20));
        p.setPen(Qt::NoPen);
        p.drawEllipse(1, 1, 14, 14);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(5, 5, 11, 11);
        p.drawLine(11, 5, 5, 11);
    }
    return pm;
}

} // namespace

TestLogModel::TestLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int TestLogModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent index has no child rows, and the same rule gives 0 columns
    // below.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TestLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QIcon TestLogModel::picture(int icon) {
    // Built on the first call only, then shared; QPixmap needs a running GUI application by then.
    static const std::array<QIcon, 3> pictures{QIcon(drawPicture(0)), QIcon(drawPicture(1)),
                                               QIcon(drawPicture(2))};
    // Numbers outside 0–2, such as -1 or 3, give an empty icon rather than indexing past the
    // array.
    return icon >= 0 && icon < 3 ? pictures[static_cast<size_t>(icon)] : QIcon();
}

QVariant TestLogModel::data(const QModelIndex& index, int role) const {
    // isValid() already rules out negative rows; this also guards against an index outliving a
    // clear().
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    const Line& line = lines_.at(index.row());
    switch (index.column()) {
    case IconColumn:
        if (role == Qt::DecorationRole)
            return picture(line.icon);
        // UserRole gives the raw icon number, so code can read the event kind without comparing
        // pictures.
        if (role == Qt::UserRole)
            return line.icon;
        return {};
    case DateTimeColumn:
        return role == Qt::DisplayRole ? QVariant(line.dateTime) : QVariant();
    case CommentColumn:
        return role == Qt::DisplayRole ? QVariant(line.comment) : QVariant();
    default:
        return {};
    }
}

void TestLogModel::append(int icon, const QString& dateTime, const QString& comment) {
    const int row = static_cast<int>(lines_.size());
    // The new row's index equals the old count; for example, with 5 lines the row is 5. Announcing
    // it lets views add just that row.
    beginInsertRows(QModelIndex(), row, row);
    // The fields keep their sizes: 20 characters of time, 1024 of text.
    lines_.append({icon, dateTime.left(20), comment.left(1024)});
    endInsertRows();
}

void TestLogModel::clear() {
    // A reset rather than a row removal, since every line goes at once.
    beginResetModel();
    lines_.clear();
    endResetModel();
}

} // namespace kkm::stationq47
