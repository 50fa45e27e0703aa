/*
 * Builds the modal About box. A raised panel holds the program icon, a bevel and a column of
 * labels, and a centred OK button below accepts the dialog. The profile decides two things:
 * whether the labels get a bold 8-point Tahoma, and which version label exists. A 52TR box gets a
 * fixed "Версия 1.2" line plus VersLabel. Any other model gets VersionLabel, which FormActivate
 * fills on each show from the file-version callback through versionText.
 */
#include "About.h"

#include "forms/common/AboutParts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kkm::station {

QString versionText(const QString& fileVersion) {
    const QStringList parts = fileVersion.split(QLatin1Char('.'));
    return QStringLiteral("Версия %1.%2").arg(parts.value(0), parts.value(1));
}

TAboutBox::TAboutBox(const StationProfile& profile, std::function<QString()> fileVersion,
                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      profile_(profile), fileVersion_(std::move(fileVersion)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    auto* panelLayout = new QHBoxLayout(panel);
    addProgramIcon(panelLayout, panel,
                   style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    addBevel(panelLayout, panel);

    auto* texts = new QVBoxLayout;
    QFont bold = font();
    // Without the Tahoma flag, bold stays the dialog's own font and no label is given it.
    if (profile.tahoma) {
        bold.setFamily(QStringLiteral("Tahoma"));
        bold.setPointSize(8);
        bold.setBold(true);
    }
    auto addLabel = [&](const char* name, const QString& text) {
        QLabel* label = addAboutLabel(texts, panel, QString::fromLatin1(name), text);
        if (profile.tahoma)
            label->setFont(bold);
        return label;
    };
    ProductName = addLabel("ProductName", profile.aboutText);
    ProductName->setWordWrap(true);
    // Exactly one of VersLabel and VersionLabel is created; the other stays null, and FormActivate
    // tests both.
    if (profile.model == StationModel::Tr52) {
        addLabel("Version", QStringLiteral("Версия 1.2"));
        VersLabel = addLabel("VersLabel", QString());
    } else {
        VersionLabel = addLabel("VersionLabel", QString());
    }
    texts->addStretch();
    panelLayout->addLayout(texts, 1);
    layout->addWidget(panel, 1);

    OKButton = addCentredOk(layout, this);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    // The box is a fixed 306 wide. The 52TR box is 12 pixels lower than the others.
    setFixedSize(306, profile.model == StationModel::Tr52 ? 210 : 222);
}

void TAboutBox::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
    // Runs after the base show, so the box's own rect is final. The centre of the box is moved
    // onto the centre of the parent's geometry.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TAboutBox::FormActivate() {
    if (VersLabel)
        VersLabel->setText(QStringLiteral("Версия для ЦТО"));
    if (VersionLabel)
        VersionLabel->setText(versionText(fileVersion_ ? fileVersion_() : QString()));
}

void TAboutBox::OKButtonClick() {
    accept();
}

} // namespace kkm::station
