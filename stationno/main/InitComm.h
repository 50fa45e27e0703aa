#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

namespace kkm::stationno {

// The port dialog: the COM port of the current run (1 at every start, kept nowhere else).
class TInit_Com : public QDialog {
    Q_OBJECT
public:
    explicit TInit_Com(QWidget* parent = nullptr);

    // The chosen port, taken as a byte when a command starts.
    uint8_t portNumber() const;

    QLabel* Label1;
    QSpinBox* ComSpin;
    QPushButton* Button3;

public slots:
    void FormActivate();
    void Button3Click();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kkm::stationno
