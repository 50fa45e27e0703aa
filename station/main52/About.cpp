#include "About.h"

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
    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    panelLayout->addWidget(icon);
    auto* bevel = new QFrame(panel);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    panelLayout->addWidget(bevel);

    auto* texts = new QVBoxLayout;
    QFont bold = font();
    if (profile.tahoma) {
        bold.setFamily(QStringLiteral("Tahoma"));
        bold.setPointSize(8);
        bold.setBold(true);
    }
    auto addLabel = [&](const char* name, const QString& text) {
        auto* label = new QLabel(text, panel);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        if (profile.tahoma)
            label->setFont(bold);
        texts->addWidget(label);
        return label;
    };
    ProductName = addLabel("ProductName", profile.aboutText);
    ProductName->setWordWrap(true);
    if (profile.model == StationModel::Tr52) {
        addLabel("Version", QStringLiteral("Версия 1.2"));
        VersLabel = addLabel("VersLabel", QString());
    } else {
        VersionLabel = addLabel("VersionLabel", QString());
    }
    texts->addStretch();
    panelLayout->addLayout(texts, 1);
    layout->addWidget(panel, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    setFixedSize(306, profile.model == StationModel::Tr52 ? 210 : 222);
}

void TAboutBox::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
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
