#pragma once

#include "core/port/Platform.h"
#include "firmwaredesk/commands/DeskReport.h"

#include <QDialog>

class QFrame;
class QListWidget;
class QPushButton;

namespace kkm::firmwaredesk {

// The comparison report window "Отчет о сравнении": the lines of the last comparison, and a
// button that saves them as a text file.
class TReportForm : public QDialog {
    Q_OBJECT
public:
    TReportForm(ComparisonReport& report, const Platform& platform, QWidget* parent = nullptr);

    QFrame* Panel1;
    QListWidget* ReportMemo;
    QFrame* Panel2;
    QPushButton* SaveButton;

public slots:
    void SaveButtonClick();

private:
    void refill();

    ComparisonReport& report_;
    const Platform& platform_;
};

} // namespace kkm::firmwaredesk
