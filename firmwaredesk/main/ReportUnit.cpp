/*
 * Shows the comparison report in a modal dialog. The constructor builds a monospaced list over a
 * fixed 40-pixel button panel and fills it from the report. It then refills the list whenever the
 * report emits changed, so the list always holds the report's current lines. Saving asks the
 * platform's prompter for a .txt path and writes the same lines through saveReportFile, with any
 * failure shown in an error box.
 */
#include "ReportUnit.h"

#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kkm::firmwaredesk {

TReportForm::TReportForm(ComparisonReport& report, const Platform& platform, QWidget* parent)
    : QDialog(parent), report_(report), platform_(platform) {
    setObjectName(QStringLiteral("ReportForm"));
    setWindowTitle(QStringLiteral("Отчет о сравнении"));
    setModal(true);
    resize(306, 342);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(1, 1, 1, 1);
    ReportMemo = new QListWidget(Panel1);
    ReportMemo->setObjectName(QStringLiteral("ReportMemo"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    ReportMemo->setFont(mono);
    ReportMemo->setUniformItemSizes(true);
    // With uniform item sizes, every row gets the 15-pixel height set by the style sheet.
    ReportMemo->setStyleSheet(QStringLiteral("QListWidget::item { height: 15px; }"));
    inner->addWidget(ReportMemo);
    // The stretch of 1 gives all extra dialog height to the list, while the button panel keeps its
    // 40 pixels.
    layout->addWidget(Panel1, 1);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    Panel2->setFixedHeight(40);
    SaveButton = new QPushButton(QStringLiteral("Сохранить"), Panel2);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setGeometry(8, 8, 90, 25);
    layout->addWidget(Panel2);
    connect(SaveButton, &QPushButton::clicked, this, &TReportForm::SaveButtonClick);

    connect(&report_, &ComparisonReport::changed, this, &TReportForm::refill);
    // Fills the list once here, so lines from a comparison made before the dialog was built are
    // shown too.
    refill();
}

void TReportForm::refill() {
    // Rebuilds the whole list from the report rather than appending, so old lines never remain.
    ReportMemo->clear();
    ReportMemo->addItems(report_.lines());
}

void TReportForm::SaveButtonClick() {
    // Without a prompter there is no way to ask for a path, so the button does nothing.
    if (!platform_.prompter)
        return;
    const QString path = platform_.prompter->saveFileName(
        QStringLiteral("Сохранить как ..."), platform_.programFolder,
        QStringLiteral("Текстовые файлы (*.txt)"), defaultSuffix(QStringLiteral("txt")));
    // An empty path means the save dialog was cancelled, and nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    // On failure, the box names the path and puts the error text on the next line.
    if (!saveReportFile(path, report_.lines(), &error))
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось записать файл ") + path + QStringLiteral("\r\n") +
                           error,
                       MessageIcon::Error);
}

} // namespace kkm::firmwaredesk
