/*
 * Pieces shared by the settings dialogs: a port-number spin box, and the last step of OK. That
 * step accepts the dialog only when the settings were written, and otherwise reports the failure.
 */
#include "forms/common/SettingsDialog.h"

#include "core/text/IniFile.h"
#include "core/ui/Prompter.h"

#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>

namespace kkm {

QSpinBox* addPortSpin(QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QStringLiteral("ComSpin"));
    spin->setRange(1, 99);
    // The spin's line edit is its internal child. Capping it at two characters stops a third digit
    // from being typed; if no edit is found, the cap is skipped.
    if (auto* edit = spin->findChild<QLineEdit*>())
        edit->setMaxLength(2);
    return spin;
}

bool acceptWhenWritten(QDialog* dialog, bool written, const IniFile& ini, Prompter* prompter,
                       const QString& why) {
    if (written) {
        dialog->accept();
        return true;
    }
    // Without a prompter the failure is silent. Either way, the dialog stays open with its
    // choices.
    if (prompter)
        prompter->tell(caption::Error,
                       QStringLiteral("Не удалось записать настройки в файл %1:\n%2")
                           .arg(ini.FileName(), why.isEmpty() ? ini.lastError() : why),
                       MessageIcon::Error);
    return false;
}

} // namespace kkm
