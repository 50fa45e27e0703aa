#pragma once

#include <QString>

namespace kkm {

// Where a program of the suite keeps the number of its serial port: key "Порт" of its INI file's
// common section "Общие" (default 1), the section that holds the program's other settings too.
inline const QString kCommonSection = QStringLiteral("Общие");
inline const QString kPortKey = QStringLiteral("Порт");

} // namespace kkm
