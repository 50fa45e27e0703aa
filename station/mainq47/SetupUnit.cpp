#include "SetupUnit.h"

#include "Q47Station.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kkm::stationq47 {

TSetupForm::TSetupForm(const Platform& platform, IniFile& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), ini_(ini) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* portRow = new QHBoxLayout;
    auto* comLabel = new QLabel(QStringLiteral("COM-порт:"), this);
    comLabel->setObjectName(QStringLiteral("Label1"));
    ComSpin = new QSpinBox(this);
    ComSpin->setObjectName(QStringLiteral("ComSpin"));
    ComSpin->setRange(1, 99);
    if (auto* edit = ComSpin->findChild<QLineEdit*>())
        edit->setMaxLength(2);
    comLabel->setBuddy(ComSpin);
    portRow->addWidget(comLabel);
    portRow->addWidget(ComSpin);
    portRow->addStretch();
    layout->addLayout(portRow);

    AutoLoadSoftCB = new QCheckBox(this);
    AutoLoadSoftCB->setObjectName(QStringLiteral("AutoLoadSoftCB"));
    AutoLoadSoftCB->setText(
        QStringLiteral("После прохождения полного тестирования автоматически загружать ПО ККМ "));
    layout->addWidget(AutoLoadSoftCB);
    layout->addStretch();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("Ok"), panel);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), panel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addWidget(panel);

    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);
    setFixedSize(std::max(300, sizeHint().width()), std::max(150, sizeHint().height()));
}

void TSetupForm::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TSetupForm::FormActivate() {
    AutoLoadSoftCB->setChecked(ini_.ReadBool(ini::Section, ini::AutoLoad, false));
    ComSpin->setValue(ini_.ReadInteger(ini::Section, ini::Port, 1));
}

void TSetupForm::OkButtonClick() {
    const bool ok = ini_.WriteInteger(ini::Section, ini::Port, ComSpin->value()) &&
                    ini_.WriteBool(ini::Section, ini::AutoLoad, AutoLoadSoftCB->isChecked());
    if (!ok) {
        // The dialog stays open, so that nothing chosen is lost.
        if (platform_.prompter)
            platform_.prompter->tell(QStringLiteral("Ошибка"),
                                     QStringLiteral("Не удалось записать настройки в файл %1:\n%2")
                                         .arg(ini_.FileName(), ini_.lastError()),
                                     MessageIcon::Error);
        return;
    }
    accept();
}

void TSetupForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::stationq47
