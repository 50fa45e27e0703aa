/*
 * Creates a path folder by folder from the root, giving each new folder exactly the requested
 * rights.
 */
#include "core/port/Folders.h"

#include "core/port/FileSystem.h"

#include <QDir>

#include <cerrno>

namespace kkm::fs {

int makeFolders(const QString& path, uint32_t rights, QString* failed) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString sofar;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        int err = makeFolder(sofar, rights);
        // The mask may have taken any of the rights, the owner's too.
        if (err == 0)
            err = setRights(sofar, rights);
        else if (err == EEXIST)
            err = 0;
        if (err != 0) {
            if (failed)
                *failed = sofar;
            return err;
        }
    }
    return 0;
}

} // namespace kkm::fs
