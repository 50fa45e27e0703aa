#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kkm::stationq47 {

// The About box "О программе" of the Q47 test station, with its fixed version line.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* ProgramIcon;
    QPushButton* OKButton;
};

} // namespace kkm::stationq47
