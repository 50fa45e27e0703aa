#include "ProgramStart.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kkm {

bool startProgram(QApplication& app) {
    // Russian whatever the machine's locale (often C on Linux): the calendars' month and day
    // names, the file dialog's dates and sizes, the number fields. Numbers in the suite's files
    // do not follow it: each file's format is its own (see the settings files).
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The translator lives as long as the application.
    auto* qt = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!qt->load(QStringLiteral("qtbase_ru"), folder)) {
        qWarning("Qt's Russian translations (qtbase_ru.qm) are not in %s", qPrintable(folder));
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

} // namespace kkm
