/*
 * Carries out the kkm::fs calls on a POSIX system; each wraps one system call and answers 0 on
 * success or the errno it left. Paths reach the kernel in the local 8-bit encoding that QFile
 * picks. The stat, lstat and fstat results all pass through fill(), so every way of looking at a
 * file yields the same fields. A File owns one descriptor in handle_ from open() until close() or
 * destruction, and opening again closes the old descriptor first.
 */
#include "FileSystem.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The file system of a POSIX machine.
namespace kkm::fs {

namespace {

QByteArray nameOf(const QString& path) {
    return QFile::encodeName(path);
}

// 0 for a call that succeeded, else errno.
int result(int returned) {
    return returned == 0 ? 0 : errno;
}

Kind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Other;
}

void fill(const struct stat& from, Status* st) {
    st->kind = kindOf(from.st_mode);
    st->size = from.st_size;
    st->owner = from.st_uid;
    st->group = from.st_gid;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the type bits already
    // given by kind.
    st->rights = from.st_mode & 07777;
    st->links = qint64(from.st_nlink);
    st->device = uint64_t(from.st_dev);
    st->file = uint64_t(from.st_ino);
}

int flagsOf(File::Mode mode) {
    switch (mode) {
    case File::Mode::Read:
        // O_NONBLOCK keeps the open of a FIFO or device from hanging, and O_NOCTTY keeps a
        // terminal from becoming the controlling one.
        return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    case File::Mode::ReadWrite:
        return O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    case File::Mode::CreateNew:
        // O_EXCL with O_NOFOLLOW fails with EEXIST when the name is already taken, even by a
        // symbolic link, so no link is followed.
        return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    case File::Mode::OpenOrCreate:
        return O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    case File::Mode::Folder:
        return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

} // namespace

int status(const QString& path, Status* st) {
    // Follows a symbolic link to its target, while nameStatus() reports the link itself.
    struct stat got {};
    if (::stat(nameOf(path).constData(), &got) != 0)
        return errno;
    fill(got, st);
    return 0;
}

int nameStatus(const QString& path, Status* st) {
    struct stat got {};
    if (::lstat(nameOf(path).constData(), &got) != 0)
        return errno;
    fill(got, st);
    return 0;
}

int makeFolder(const QString& path, uint32_t rights) {
    return result(::mkdir(nameOf(path).constData(), mode_t(rights)));
}

int setRights(const QString& path, uint32_t rights) {
    return result(::chmod(nameOf(path).constData(), mode_t(rights)));
}

int mayWrite(const QString& path) {
    return result(::access(nameOf(path).constData(), W_OK));
}

int rename(const QString& from, const QString& to) {
    return result(::rename(nameOf(from).constData(), nameOf(to).constData()));
}

int remove(const QString& path) {
    return result(::unlink(nameOf(path).constData()));
}

uint32_t currentUser() {
    return ::geteuid();
}

File::~File() {
    close();
}

int File::open(const QString& path, Mode mode, uint32_t rights) {
    close();
    const int fd = ::open(nameOf(path).constData(), flagsOf(mode), mode_t(rights));
    if (fd < 0)
        return errno;
    handle_ = fd;
    return 0;
}

int File::close() {
    if (!isOpen())
        return 0;
    const int fd = int(handle_);
    // The handle is marked closed before ::close, so even a failed close leaves the File closed
    // and a second close() returns 0.
    handle_ = kClosed;
    return result(::close(fd));
}

int File::status(Status* st) const {
    struct stat got {};
    if (::fstat(int(handle_), &got) != 0)
        return errno;
    fill(got, st);
    return 0;
}

int File::readAt(char* data, qint64 count, qint64 at, qint64* got) const {
    for (;;) {
        // Retried only on EINTR; *got may fall short of count, and 0 means the offset is at or
        // past the end.
        const ssize_t n = ::pread(int(handle_), data, size_t(count), off_t(at));
        if (n >= 0) {
            *got = n;
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int File::writeAt(const char* data, qint64 count, qint64 at) const {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(int(handle_), data + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that moves no bytes would loop for ever, so it is reported as a full disk.
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

int File::resize(qint64 size) const {
    return result(::ftruncate(int(handle_), off_t(size)));
}

int File::sync() const {
    return result(::fsync(int(handle_)));
}

int File::setGroup(uint32_t group) const {
    // uid_t(-1) leaves the owner as it is, so only the group changes.
    return result(::fchown(int(handle_), uid_t(-1), gid_t(group)));
}

int File::setRights(uint32_t rights) const {
    return result(::fchmod(int(handle_), mode_t(rights)));
}

int File::lock() const {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    return result(::flock(int(handle_), LOCK_EX | LOCK_NB));
}

} // namespace kkm::fs
