#include "StateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kkm::sim {

namespace {

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool writeStateFile(const QString& path, const QByteArray& bytes, bool othersRead) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written =
        (!othersRead || fchmod(fd, 0644) == 0) && writeAll(fd, bytes.constData(), bytes.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        const int why = errno;
        ::unlink(temp.constData());
        errno = why; // for the caller's message
        return false;
    }
    return true;
}

bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present) {
    QFile f(path);
    present = f.exists();
    if (!present)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // One byte more than wanted tells a longer file without reading it whole.
    out = f.read(size + 1);
    return out.size() == size;
}

bool readStateFileInto(const QString& path, QByteArray& into) {
    QByteArray bytes;
    bool present = false;
    if (!readStateFile(path, into.size(), bytes, present))
        return false;
    if (present)
        into = bytes;
    return true;
}

StateWriter::StateWriter(QString folder, bool onlyChanges)
    : folder_(std::move(folder)), onlyChanges_(onlyChanges) {}

bool StateWriter::unchanged(const QString& name, const QList<QByteArray>& parts,
                            int compared) const {
    const auto it = written_.constFind(name);
    if (it == written_.constEnd() || it->size() != parts.size())
        return false;
    const int n = compared < 0 ? int(parts.size()) : std::min(compared, int(parts.size()));
    for (int i = 0; i < n; ++i) {
        const QByteArray& was = it->at(i);
        const QByteArray& now = parts[i];
        if (was.size() != now.size())
            return false;
        if (was.constData() != now.constData() &&
            std::memcmp(was.constData(), now.constData(), size_t(now.size())) != 0)
            return false;
    }
    return true;
}

bool StateWriter::write(const QString& name, const QList<QByteArray>& parts, int compared) {
    if (onlyChanges_ && unchanged(name, parts, compared))
        return true;
    if (!folderMade_)
        folderMade_ = QDir().mkpath(folder_);
    QByteArray bytes;
    for (const QByteArray& p : parts)
        bytes += p;
    if (!writeStateFile(QDir(folder_).filePath(name), bytes)) {
        written_.remove(name);
        return false;
    }
    if (onlyChanges_)
        written_.insert(name, parts);
    return true;
}

} // namespace kkm::sim
