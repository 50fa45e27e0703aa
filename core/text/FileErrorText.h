#pragma once

#include "core/port/FileSystem.h"

#include <QString>

namespace kkm {

// The reason of a failed file operation for a message, in Russian, from the system's error number.
QString fileErrorReason(int errorNumber);

// Why a name that stands for `kind` is refused where a regular file is wanted ("это папка, а не
// файл"...).
QString notRegularReason(fs::Kind kind);

// Gives `reason` to the caller's `error`, where it asked for one; false, for `return` in a file
// operation that fails.
inline bool fileFailure(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace kkm
