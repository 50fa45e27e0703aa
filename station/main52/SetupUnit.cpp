#include "SetupUnit.h"

#include "forms/common/OkCancel.h"
#include "forms/common/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <tuple>

namespace kkm::station {

TSetupForm::TSetupForm(const StationProfile& profile, const Platform& platform, IniFile& ini,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      profile_(profile), platform_(platform), ini_(ini) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);
    if (profile.tahoma) {
        QFont f = font();
        f.setFamily(QStringLiteral("Tahoma"));
        f.setPointSize(8);
        setFont(f);
    }

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* comLabel = new QLabel(QStringLiteral("COM-порт:"), this);
    ComSpin = addPortSpin(this);
    comLabel->setBuddy(ComSpin);
    grid->addWidget(comLabel, 0, 0);
    grid->addWidget(ComSpin, 0, 1);
    layout->addLayout(grid);

    auto addCheck = [&](const char* name, const QString& text) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        layout->addWidget(box);
        return box;
    };
    if (profile.model == StationModel::Tr52) {
        auto* verLabel = new QLabel(QStringLiteral("Версия ПО ККМ:"), this);
        VerCombo = new QComboBox(this);
        VerCombo->setObjectName(QStringLiteral("VerCombo"));
        VerCombo->addItems({QStringLiteral("v1.0.0"), QStringLiteral("v1.1.0")});
        verLabel->setBuddy(VerCombo);
        grid->addWidget(verLabel, 1, 0);
        grid->addWidget(VerCombo, 1, 1);
        X6_X12_CB = addCheck("X6_X12_CB",
                             QStringLiteral("Запрашивать о наличии на блоке управления разъемов "
                                            "X6, X12"));
    } else {
        ConfirmLoadServiceSoftCB =
            addCheck("ConfirmLoadServiceSoftCB", QStringLiteral("Не предупреждать о загрузке "
                                                                "сервисного ПО "));
        AutoLoadKkmSoftCB =
            addCheck("AutoLoadKkmSoftCB", QStringLiteral("Автоматически загружать ПО ККМ"));
        CheckLoadKKMSoftCB =
            addCheck("CheckLoadKKMSoftCB", QStringLiteral("Выполнять проверку загрузки ПО ККМ"));
    }
    layout->addStretch();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    std::tie(OkButton, CancelButton) = addOkCancel(
        new QHBoxLayout(panel), panel,
        profile.model == StationModel::Tr52 ? QStringLiteral("Ok") : QStringLiteral("OK"));
    layout->addWidget(panel);

    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);

    if (profile.model == StationModel::Tr52) {
        // The check box's text is long: the dialog grows to show it whole.
        setFixedSize(qMax(223, sizeHint().width()), qMax(168, sizeHint().height()));
    } else {
        setFixedSize(qMax(284, sizeHint().width()), qMax(200, sizeHint().height()));
    }
}

void TSetupForm::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TSetupForm::FormActivate() {
    ComSpin->setValue(ini_.ReadInteger(ini::Section, ini::Port, 1));
    if (profile_.model == StationModel::Tr52) {
        const int version = ini_.ReadInteger(ini::Section, ini::Version, 0);
        VerCombo->setCurrentIndex(version >= 0 && version < VerCombo->count() ? version : -1);
        X6_X12_CB->setChecked(ini_.ReadBool(ini::Section, ini::ConfirmX6X12, true));
    } else {
        ConfirmLoadServiceSoftCB->setChecked(ini_.ReadBool(ini::Section, ini::Warning, false));
        AutoLoadKkmSoftCB->setChecked(ini_.ReadBool(ini::Section, ini::AutoLoad, true));
        CheckLoadKKMSoftCB->setChecked(ini_.ReadBool(ini::Section, ini::CheckLoad, true));
    }
}

void TSetupForm::OkButtonClick() {
    bool ok = ini_.WriteInteger(ini::Section, ini::Port, ComSpin->value());
    if (profile_.model == StationModel::Tr52) {
        ok = ok && ini_.WriteInteger(ini::Section, ini::Version, VerCombo->currentIndex());
        ok = ok && ini_.WriteBool(ini::Section, ini::ConfirmX6X12, X6_X12_CB->isChecked());
    } else {
        ok =
            ok && ini_.WriteBool(ini::Section, ini::Warning, ConfirmLoadServiceSoftCB->isChecked());
        ok = ok && ini_.WriteBool(ini::Section, ini::AutoLoad, AutoLoadKkmSoftCB->isChecked());
        ok = ok && ini_.WriteBool(ini::Section, ini::CheckLoad, CheckLoadKKMSoftCB->isChecked());
    }
    acceptWhenWritten(this, ok, ini_, platform_.prompter);
}

void TSetupForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::station
