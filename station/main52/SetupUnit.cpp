/*
 * Builds the modal settings dialog from a station profile. It always has a COM-port spin box, and
 * adds a version combo and check boxes only for the profile features that call for them. Each
 * check box comes from a Switch entry: the constructor creates the box, stores it in the matching
 * public field through the member pointer, and records it with its key and default in keyBoxes_.
 * Every show reloads all widgets from the INI file in FormActivate. OK writes the port, the
 * version and each box back, and Cancel only rejects.
 */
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
#include <vector>

namespace kkm::station {

namespace {

// A check box of the dialog: it edits the Boolean key `key`, `byDefault` where the key is
// missing.
struct Switch {
    // Member pointer to the TSetupForm field that receives the created box, so the named public
    // field is set for exactly the boxes the profile has.
    QCheckBox* TSetupForm::*box;
    const char* name;
    QString text;
    const QString* key;
    bool byDefault;
};

// The register program goes by the version chosen here (52TR): the dialog offers the version, and
// the question about the connectors X6, X12 of that board.
bool byVersion(const StationProfile& profile) {
    // A profile with more than one register image is the one with a version choice: 52TR lists two
    // images and gets the combo, 52TR-01 lists one and does not.
    return profile.images.size() > 1;
}

// The check boxes the profile's station has, from the top.
std::vector<Switch> switchesOf(const StationProfile& profile) {
    // The order of the pushes is the order the boxes take in the column, top to bottom.
    std::vector<Switch> out;
    if (byVersion(profile))
        out.push_back({&TSetupForm::X6_X12_CB, "X6_X12_CB",
                       QStringLiteral("Запрашивать о наличии на блоке управления разъемов X6, X12"),
                       &ini::ConfirmX6X12, true});
    if (profile.warningOnRequest)
        out.push_back({&TSetupForm::ConfirmLoadServiceSoftCB, "ConfirmLoadServiceSoftCB",
                       QStringLiteral("Не предупреждать о загрузке сервисного ПО "), &ini::Warning,
                       false});
    // The two loading switches always come together, both defaulting to checked when the INI lacks
    // their keys.
    if (profile.autoLoad) {
        out.push_back({&TSetupForm::AutoLoadKkmSoftCB, "AutoLoadKkmSoftCB",
                       QStringLiteral("Автоматически загружать ПО ККМ"), &ini::AutoLoad, true});
        out.push_back({&TSetupForm::CheckLoadKKMSoftCB, "CheckLoadKKMSoftCB",
                       QStringLiteral("Выполнять проверку загрузки ПО ККМ"), &ini::CheckLoad,
                       true});
    }
    return out;
}

} // namespace

TSetupForm::TSetupForm(const StationProfile& profile, const Platform& platform, IniFile& ini,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), ini_(ini) {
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

    // Row 1 of the grid exists only with the version choice; otherwise VerCombo stays null and
    // FormActivate and OkButtonClick skip the version key.
    if (byVersion(profile)) {
        auto* verLabel = new QLabel(QStringLiteral("Версия ПО ККМ:"), this);
        VerCombo = new QComboBox(this);
        VerCombo->setObjectName(QStringLiteral("VerCombo"));
        // The item index is the value stored under "ВерсияПО": 0 for the first item, 1 for the
        // second, in the same order as profile.images, which registerImagePath indexes by it.
        VerCombo->addItems({QStringLiteral("v1.0.0"), QStringLiteral("v1.1.0")});
        verLabel->setBuddy(VerCombo);
        grid->addWidget(verLabel, 1, 0);
        grid->addWidget(VerCombo, 1, 1);
    }
    for (const Switch& s : switchesOf(profile)) {
        auto* box = new QCheckBox(s.text, this);
        box->setObjectName(QString::fromLatin1(s.name));
        layout->addWidget(box);
        // Fields of boxes the profile lacks keep their null default, so callers must test them
        // before use.
        this->*s.box = box;
        keyBoxes_.push_back({box, s.key, s.byDefault});
    }
    // The stretch keeps the check boxes at the top and pushes the button panel to the bottom.
    layout->addStretch();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    // "Ok" or "OK", as the station writes it in its rows too.
    std::tie(OkButton, CancelButton) = addOkCancel(new QHBoxLayout(panel), panel, profile.passText);
    layout->addWidget(panel);

    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);

    // A long check box text makes the dialog grow to show it whole.
    const QSize design = byVersion(profile) ? QSize(223, 168) : QSize(284, 200);
    // Example: the 52TR design size is 223×168; if the layout's hint asks for 260 wide and 150
    // high, the dialog is fixed at 260×168. The size is fixed once here and is not recomputed
    // later.
    setFixedSize(qMax(design.width(), sizeHint().width()),
                 qMax(design.height(), sizeHint().height()));
}

void TSetupForm::showEvent(QShowEvent* event) {
    // Loading before the base show means the widgets hold the INI values when the dialog paints,
    // and edits left behind by Cancel are replaced on the next show.
    FormActivate();
    QDialog::showEvent(event);
}

void TSetupForm::FormActivate() {
    ComSpin->setValue(ini_.ReadInteger(ini::Section, ini::Port, 1));
    if (VerCombo) {
        const int version = ini_.ReadInteger(ini::Section, ini::Version, 0);
        // A stored version outside the combo's items, such as 5 or -1, leaves the combo with no
        // selection (index -1) rather than picking one.
        VerCombo->setCurrentIndex(version >= 0 && version < VerCombo->count() ? version : -1);
    }
    for (const KeyBox& k : keyBoxes_)
        k.box->setChecked(ini_.ReadBool(ini::Section, *k.key, k.byDefault));
}

void TSetupForm::OkButtonClick() {
    // Each later write runs only while every earlier one succeeded, so ok turns false at the first
    // failed write and the keys after it are not written.
    bool ok = ini_.WriteInteger(ini::Section, ini::Port, ComSpin->value());
    if (VerCombo)
        ok = ok && ini_.WriteInteger(ini::Section, ini::Version, VerCombo->currentIndex());
    for (const KeyBox& k : keyBoxes_)
        ok = ok && ini_.WriteBool(ini::Section, *k.key, k.box->isChecked());
    acceptWhenWritten(this, ok, ini_, platform_.prompter);
}

void TSetupForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::station
