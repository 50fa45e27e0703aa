/*
 * A modal warning dialog whose texts come from a CpuInfoProfile: up to three plain-text labels, a
 * "do not show" check box, and Да/Нет buttons. confirm runs it and returns whether Да was pressed.
 * On each show, FormActivate resets Tag, may load the check box from the INI file, and may focus
 * Да. Both buttons store the check box back to the INI file before closing and report a failed
 * write through the prompter.
 */
#include "CPUInfoUnit.h"

#include "core/text/IniFile.h"
#include "core/ui/Prompter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kkm {

namespace {

// Plain text shows any markup in the profile as it is. The CRLF-to-LF swap makes Windows-style
// line ends break once per line.
QLabel* plainLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    label->setText(shown);
    return label;
}

} // namespace

TCPUInfoForm::TCPUInfoForm(const CpuInfoProfile& profile, IniFile& ini, Prompter* prompter,
                           QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      profile_(profile), ini_(ini), prompter_(prompter) {
    setObjectName(QStringLiteral("CPUInfoForm"));
    setWindowTitle(caption::Warning);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    Label1 = plainLabel(QStringLiteral("Label1"), profile.label1, this);
    layout->addWidget(Label1);
    // The second and third labels are created only when the profile has text for them.
    if (!profile.label2.isEmpty()) {
        Label2 = plainLabel(QStringLiteral("Label2"), profile.label2, this);
        QFont bold = Label2->font();
        bold.setBold(true);
        Label2->setFont(bold);
        layout->addWidget(Label2);
    }
    if (!profile.label3.isEmpty()) {
        Label3 = plainLabel(QStringLiteral("Label3"), profile.label3, this);
        layout->addWidget(Label3);
    }
    NotShowCB = new QCheckBox(profile.notShowCaption, this);
    NotShowCB->setObjectName(QStringLiteral("NotShowCB"));
    layout->addWidget(NotShowCB);

    auto* buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Да"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    // Enter presses Да even while Нет has focus, because Нет is not auto-default.
    OkButton->setAutoDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Нет"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The fixed-size constraint makes the dialog exactly its size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkButton, &QPushButton::clicked, this, &TCPUInfoForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TCPUInfoForm::CancelButtonClick);
}

// Tag becomes 1 only in OkButtonClick, and each show resets it to 2. So Нет, Escape or the close
// box all make confirm return false.
bool TCPUInfoForm::confirm() {
    exec();
    return Tag == 1;
}

void TCPUInfoForm::FormActivate() {
    Tag = 2;
    // When the profile does not load it, the check box keeps the state it had from the dialog's
    // last showing.
    if (profile_.notShowFromIni)
        NotShowCB->setChecked(kia_ini::warningSuppressed(ini_));
    if (profile_.focusOk)
        OkButton->setFocus();
}

void TCPUInfoForm::storeNotShow() {
    // Only the two buttons store the setting; the close box rejects without storing. A failed
    // write is only reported, and the dialog still closes.
    if (!kia_ini::storeWarningSuppressed(ini_, NotShowCB->isChecked()) && prompter_) {
        prompter_->tell(caption::Error,
                        QStringLiteral("Не удалось сохранить настройку \"%1\" в файле %2: %3")
                            .arg(kia_ini::Warning, ini_.FileName(), ini_.lastError()),
                        MessageIcon::Error);
    }
}

void TCPUInfoForm::OkButtonClick() {
    storeNotShow();
    // Tag is set before done, so confirm reads 1 once exec returns.
    Tag = 1;
    done(QDialog::Accepted);
}

void TCPUInfoForm::CancelButtonClick() {
    storeNotShow();
    done(QDialog::Rejected);
}

void TCPUInfoForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // This runs on every show, so a dialog shown again starts with Tag 2 and a freshly loaded
    // check box.
    FormActivate();
}

void TCPUInfoForm::keyPressEvent(QKeyEvent* event) {
    // Escape is the "Нет" button; the close box is a plain No.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through click runs CancelButtonClick, so Escape stores the check box just as Нет
        // does.
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kkm
