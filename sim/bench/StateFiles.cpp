#include "StateFiles.h"

#include <QFile>
#include <QSaveFile>

namespace kkm::sim {

bool writeStateFile(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present) {
    QFile f(path);
    present = f.exists();
    if (!present)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return out.size() == size;
}

} // namespace kkm::sim
