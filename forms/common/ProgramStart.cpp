#include "ProgramStart.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kkm {

bool startProgram(QApplication& app) {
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
