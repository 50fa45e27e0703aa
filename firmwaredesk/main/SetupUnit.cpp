/*
 * Builds the settings dialog, whose layout depends on the model: Q47 gets a model combo and two
 * read-only reference files, Tr52 gets a version combo and two browsable files, and every other
 * model gets one browsable file. Controls that a layout lacks stay nullptr, and FormActivate and
 * OkButtonClick test each one before use. Each show reloads the values from DeskSettings through
 * loadSetup. OK gathers the values that exist into SetupValues, stores them with storeSetup, and
 * passes the outcome to acceptWhenWritten.
 */
#include "SetupUnit.h"
#include "forms/common/SettingsDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace kkm::firmwaredesk {

TSetupForm::TSetupForm(const DeskSettings& settings, const Platform& platform, QWidget* parent)
    : QDialog(parent), settings_(settings), platform_(platform) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);
    const DeskModel model = settings.profile().model;
    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->move(x, y);
        return l;
    };

    // A heading over the file names: wrapped when the dialog is too narrow for one line.
    auto heading = [this](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setWordWrap(true);
        l->setGeometry(16, y, width() - 32, 32);
        l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        return l;
    };

    label(QStringLiteral("COM-порт:"), 16, 16);
    ComSpin = addPortSpin(this);
    ComSpin->setGeometry(120, 12, 60, 22);

    int buttonsTop = 0;
    QString ok = QStringLiteral("Ok");
    if (model == DeskModel::Q47) {
        // Each branch sets the fixed size first, because the headings, the file edits and the
        // buttons below are placed from width().
        setFixedSize(337, 231);
        label(QStringLiteral("Модель ККМ:"), 16, 52);
        KkmTypeCombo = new QComboBox(this);
        KkmTypeCombo->setObjectName(QStringLiteral("KkmTypeCombo"));
        KkmTypeCombo->addItems({QStringLiteral("ВЕЛ-Q47"), QStringLiteral("ВЕЛ-Q47-01")});
        KkmTypeCombo->setGeometry(120, 48, 200, 22);
        connect(KkmTypeCombo, &QComboBox::currentIndexChanged, this,
                &TSetupForm::KkmTypeComboChange);
        label(QStringLiteral("Эталонные файлы программного обеспечения:"), 16, 88);
        label(QStringLiteral("ПЗУ:"), 16, 114);
        label(QStringLiteral("ЦП:"), 16, 144);
        // The two Q47 file edits are read-only and painted in the button colour, because they are
        // filled only from the chosen model in KkmTypeComboChange.
        for (QLineEdit** e : {&ROMFileEdit, &CPUFileEdit}) {
            *e = new QLineEdit(this);
            (*e)->setReadOnly(true);
            QPalette p = (*e)->palette();
            p.setColor(QPalette::Base, palette().color(QPalette::Button));
            (*e)->setPalette(p);
        }
        ROMFileEdit->setObjectName(QStringLiteral("ROMFileEdit"));
        ROMFileEdit->setGeometry(60, 110, 260, 22);
        CPUFileEdit->setObjectName(QStringLiteral("CPUFileEdit"));
        CPUFileEdit->setGeometry(60, 140, 260, 22);
        buttonsTop = 190;
        // The Q47 layout labels its button "OK"; the other layouts keep "Ok".
        ok = QStringLiteral("OK");
    } else if (model == DeskModel::Tr52) {
        setFixedSize(301, 249);
        label(QStringLiteral("Версия ПО ККМ:"), 16, 52);
        VerCombo = new QComboBox(this);
        VerCombo->setObjectName(QStringLiteral("VerCombo"));
        VerCombo->addItems({QStringLiteral("v1.0.0"), QStringLiteral("v1.1.0")});
        VerCombo->setGeometry(120, 48, 100, 22);
        heading(QStringLiteral("Файлы эталонного программного обеспечения:"), 80);
        label(QStringLiteral("Для версии 1.0.0"), 16, 114);
        StdFile100Edit = fileEdit("StdFile100Edit", "StdFile100Button", 132);
        label(QStringLiteral("Для версии 1.1.0"), 16, 160);
        StdFile110Edit = fileEdit("StdFile110Edit", "StdFile110Button", 178);
        buttonsTop = 214;
    } else {
        setFixedSize(301, 152);
        heading(QStringLiteral("Файл эталонного программного обеспечения:"), 44);
        StdFile110Edit = fileEdit("StdFile110Edit", "StdFile110Button", 80);
        buttonsTop = 116;
    }

    OkButton = new QPushButton(ok, this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // Both buttons are placed from the right edge, 75 pixels wide and 10 apart. With a width of
    // 301, OK spans 121..196 and Cancel spans 206..281, leaving a 20-pixel right margin.
    OkButton->setGeometry(width() - 180, buttonsTop, 75, 25);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(width() - 95, buttonsTop, 75, 25);
    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);
}

QLineEdit* TSetupForm::fileEdit(const char* name, const char* buttonName, int top) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    // The edit leaves 26 pixels before the right margin: 24 for the browse button and a 2-pixel
    // gap. With a width of 301, the edit spans 16..259 and the button spans 261..285.
    edit->setGeometry(16, top, width() - 32 - 26, 22);
    auto* browse = new QToolButton(this);
    browse->setObjectName(QString::fromLatin1(buttonName));
    browse->setText(QStringLiteral("..."));
    browse->setGeometry(width() - 16 - 24, top, 24, 22);
    connect(browse, &QToolButton::clicked, this, [this, edit] {
        if (!platform_.prompter)
            return;
        // The browse dialog opens in the folder of the path the edit holds now.
        const QString start = QFileInfo(edit->text()).absolutePath();
        const QString path =
            platform_.prompter->openFileName(QString(), start, QStringLiteral("*.040 (*.040)"));
        // A cancelled browse returns an empty path and leaves the edit's text unchanged.
        if (!path.isEmpty())
            edit->setText(path);
    });
    return edit;
}

void TSetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Called on every show, so the dialog always starts from the stored values, and edits left by
    // an earlier Cancel are discarded.
    FormActivate();
}

void TSetupForm::FormActivate() {
    const SetupValues v = loadSetup(settings_);
    ComSpin->setValue(v.port);
    if (KkmTypeCombo) {
        KkmTypeCombo->setCurrentIndex(v.kkmType);
        // setCurrentIndex emits its signal only when the index changes, so the ROM and CPU files
        // are also refreshed here when the stored model equals the current one.
        KkmTypeComboChange();
    }
    if (VerCombo) {
        // A stored version other than 0 or 1 leaves the combo with no selection.
        VerCombo->setCurrentIndex(v.version == 0 || v.version == 1 ? v.version : -1);
        StdFile100Edit->setText(v.stdFile100);
    }
    if (StdFile110Edit)
        StdFile110Edit->setText(v.stdFile110);
}

void TSetupForm::KkmTypeComboChange() {
    QString rom, cpu;
    // When q47ModelFiles gives no files for the index, the two edits keep their earlier text.
    if (q47ModelFiles(KkmTypeCombo->currentIndex(), &rom, &cpu)) {
        ROMFileEdit->setText(rom);
        CPUFileEdit->setText(cpu);
    }
}

void TSetupForm::OkButtonClick() {
    // Fields for controls this layout lacks keep SetupValues' defaults.
    SetupValues v;
    v.port = ComSpin->value();
    if (KkmTypeCombo) {
        v.kkmType = KkmTypeCombo->currentIndex();
        v.romFile = ROMFileEdit->text();
        v.cpuFile = CPUFileEdit->text();
    }
    if (VerCombo) {
        v.version = VerCombo->currentIndex();
        v.stdFile100 = StdFile100Edit->text();
    }
    if (StdFile110Edit)
        v.stdFile110 = StdFile110Edit->text();
    QString error;
    const bool written = storeSetup(settings_, v, &error);
    acceptWhenWritten(this, written, settings_.ini(), platform_.prompter, error);
}

void TSetupForm::CancelButtonClick() {
    // Nothing is stored, and the next show reloads the saved values anyway.
    reject();
}

} // namespace kkm::firmwaredesk
