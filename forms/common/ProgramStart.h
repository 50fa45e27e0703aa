#pragma once

class QApplication;

namespace kkm {

// What every program of the suite does first, right after making its QApplication.
//
// Qt's own dialogs, buttons and system texts come in Russian (Qt's translations of the
// machine), and Russian is the default locale whatever the machine's own: month and day names,
// dates and sizes in the dialogs, number fields. The numbers the suite writes into its files keep
// the machine's regional settings (QLocale::system()) or their own fixed form. No application
// display name is set: every window and box carries exactly its own caption, with nothing that a
// window manager would append to it.
//
// Returns false when Qt's Russian translations are not installed; the program runs on, with
// Qt's own texts in English.
bool startProgram(QApplication& app);

} // namespace kkm
