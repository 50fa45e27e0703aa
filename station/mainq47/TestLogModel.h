#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <array>

namespace kkm::stationq47 {

// The test log `MT`: one line per event with its icon number (0 start, 1 success, 2 failure), its
// time and its text. It lives as long as the program and is never saved.
class TestLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Line {
        int icon;
        QString dateTime;
        QString comment;
    };
    enum Column { IconColumn = 0, DateTimeColumn = 1, CommentColumn = 2 };

    explicit TestLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(int icon, const QString& dateTime, const QString& comment);
    void clear();
    const QList<Line>& lines() const { return lines_; }

    // The pictures of the three icon numbers.
    static QIcon picture(int icon);

private:
    QList<Line> lines_;
};

} // namespace kkm::stationq47
