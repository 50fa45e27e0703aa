/*
 * Shows the About dialog: a sunken panel with one label per line of profile.aboutLines, a rule, a
 * version label and an OK button. The version label shows profile.fixedVersion. When that value is
 * empty, FormActivate sets the label on every show from the fileVersion callback, and versionText
 * cuts the result to major.minor.
 */
#include "About.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kkm::firmwaredesk {

QString versionText(const QString& fileVersion) {
    const QStringList parts = fileVersion.split(u'.');
    if (parts.size() < 2)
        return QStringLiteral("Версия");
    return QStringLiteral("Версия ") + parts[0] + u'.' + parts[1];
}

TAboutBox::TAboutBox(const DeskProfile& profile, std::function<QString()> fileVersion,
                     QWidget* parent)
    : QDialog(parent), profile_(profile), fileVersion_(std::move(fileVersion)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* texts = new QVBoxLayout(panel);
    int n = 1;
    for (const QString& line : profile.aboutLines) {
        auto* l = new QLabel(line, panel);
        // The labels are named Label1, Label2 and so on, in line order.
        l->setObjectName(QStringLiteral("Label%1").arg(n++));
        l->setTextFormat(Qt::PlainText);
        texts->addWidget(l);
    }
    auto* rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    texts->addWidget(rule);
    VersionLabel = new QLabel(profile.fixedVersion, panel);
    VersionLabel->setObjectName(profile.fixedVersion.isEmpty() ? QStringLiteral("VersionLabel")
                                                               : QStringLiteral("Version"));
    texts->addWidget(VersionLabel);
    layout->addWidget(panel);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    // This runs after every widget is added, so the dialog keeps that size and cannot be resized.
    setFixedSize(sizeHint());
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TAboutBox::FormActivate() {
    if (profile_.fixedVersion.isEmpty())
        VersionLabel->setText(versionText(fileVersion_ ? fileVersion_() : QString()));
}

void TAboutBox::OKButtonClick() {
    accept();
}

} // namespace kkm::firmwaredesk
