/*
 * Opens a pseudo-terminal master, sets its slave up as a raw 8-bit line and shows the slave to
 * programs through a symbolic link in the folder's ports directory. Bytes pass through
 * non-blocking reads and writes on the master. Once watchProgram() has turned on packet mode and
 * an inotify watch on the slave path, readAvailable() strips the packet headers and notes output
 * flushes, and takeCloses() counts the program's opens and closes. A server loop calls
 * waitForProgram(), then readAvailable(), takeOutputFlushed() and takeCloses().
 */
#include "Pty.h"

#include "core/port/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kkm::sim {

// If any of the three calls fails, error_ takes the errno text, the descriptor is closed and fd_
// stays -1, which isOpen() reports. O_NONBLOCK is what lets the read and write loops below end
// instead of hanging.
PtyMaster::PtyMaster() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        error_ = QString::fromLocal8Bit(strerror(errno));
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    char name[128] = {};
    if (ptsname_r(fd_, name, sizeof name) == 0)
        slavePath_ = QString::fromLocal8Bit(name);
    // Keep one slave descriptor open here, so that the master does not see a hang-up (and lose
    // its settings) between the program's opens.
    slaveKeepAlive_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveKeepAlive_ >= 0) {
        struct termios2 tio {};
        // Clearing the input, output and local flags turns off translation, echo and line editing,
        // so bytes pass unchanged. CS8 gives eight data bits, CREAD enables receiving and CLOCAL
        // ignores the modem lines.
        if (ioctl(slaveKeepAlive_, TCGETS2, &tio) == 0) {
            tio.c_iflag = 0;
            tio.c_oflag = 0;
            tio.c_lflag = 0;
            tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8 | CREAD | CLOCAL;
            ioctl(slaveKeepAlive_, TCSETS2, &tio);
        }
    }
}

PtyMaster::~PtyMaster() {
    removeLink();
    if (closeWatch_ >= 0)
        ::close(closeWatch_);
    if (slaveKeepAlive_ >= 0)
        ::close(slaveKeepAlive_);
    if (fd_ >= 0)
        ::close(fd_);
}

// For example, folder "/x" and port 3 give "/x/ports/com3". Any old file there is removed first
// because QFile::link does not replace one. link_ is set only on success, so removeLink() only
// touches a link made here.
bool PtyMaster::linkAs(const QString& folder, int portNumber) {
    const QString dir = QDir(folder).filePath(QStringLiteral("ports"));
    // Every program of the folder opens its ports there, whoever runs it.
    QString failed;
    if (const int err = fs::makeFolders(dir, 0755, &failed); err != 0) {
        error_ = QStringLiteral("cannot make the folder %1: %2")
                     .arg(failed, QString::fromLocal8Bit(strerror(err)));
        return false;
    }
    const QString link = QDir(dir).filePath(QStringLiteral("com%1").arg(portNumber));
    QFile::remove(link);
    if (!QFile::link(slavePath_, link)) {
        error_ = QStringLiteral("cannot link %1").arg(link);
        return false;
    }
    link_ = link;
    return true;
}

void PtyMaster::removeLink() {
    if (!link_.isEmpty()) {
        // The link is removed only if it still points at this slave; link_ is cleared either way.
        if (QFile::symLinkTarget(link_) == QFileInfo(slavePath_).absoluteFilePath())
            QFile::remove(link_);
        link_.clear();
    }
}

LineSettings PtyMaster::slaveLine() const {
    LineSettings line;
    struct termios2 tio {};
    // On a master descriptor the terminal ioctls act on the slave's settings.
    if (fd_ < 0 || ioctl(fd_, TCGETS2, &tio) != 0)
        return line;
    // With termios2, c_ospeed holds the rate itself rather than a speed code. If fd_ is invalid or
    // the ioctl fails, the default LineSettings is returned.
    line.baud = static_cast<int>(tio.c_ospeed);
    if (tio.c_cflag & CMSPAR)
        line.parity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        line.parity = Parity::None;
    return line;
}

QByteArray PtyMaster::readAvailable() {
    QByteArray out;
    if (fd_ < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        // In packet mode, the first byte of each read is a header. TIOCPKT_DATA means data
        // follows; any other value is a byte of status bits, and of those only a write flush is
        // kept.
        if (n > 0 && packetMode_) {
            // One packet per read: TIOCPKT_DATA and the data, or one byte of status bits.
            if (buf[0] == TIOCPKT_DATA)
                out.append(buf + 1, n - 1);
            else if (buf[0] & TIOCPKT_FLUSHWRITE)
                outputFlushed_ = true;
            continue;
        }
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The loop ends when read gives 0 or fails with anything but EINTR. On this non-blocking
        // descriptor that includes EAGAIN once nothing is left.
        break;
    }
    return out;
}

bool PtyMaster::waitReadable(int ms) {
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    // This is false on a timeout or an error, and also when only a hang-up or error event is
    // reported.
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

// This keeps going until every byte is written. On EAGAIN (the slave's input is full) it waits up
// to 100 ms for room and tries again, so it can wait as long as the program does not read. On any
// other error it returns false, and part of the bytes may already have gone.
bool PtyMaster::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

// This stops at the first EAGAIN or error, so it returns 0 when nothing fit.
int PtyMaster::writeNow(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return static_cast<int>(done);
}

// Calling this again is harmless: packet mode and the watch are each set up once. If the watch
// cannot be made, false is returned but packet mode stays on.
bool PtyMaster::watchProgram() {
    if (fd_ < 0 || slavePath_.isEmpty())
        return false;
    int on = 1;
    if (!packetMode_ && ioctl(fd_, TIOCPKT, &on) != 0)
        return false;
    packetMode_ = true;
    if (closeWatch_ < 0) {
        closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (closeWatch_ < 0 ||
            inotify_add_watch(closeWatch_, QFile::encodeName(slavePath_).constData(),
                              IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN) < 0) {
            if (closeWatch_ >= 0)
                ::close(closeWatch_);
            closeWatch_ = -1;
            return false;
        }
    }
    return true;
}

bool PtyMaster::waitForProgram(double ms, int wake) {
    if (fd_ < 0)
        return false;
    pollfd p[3] = {{fd_, POLLIN | POLLPRI, 0}, {closeWatch_, POLLIN, 0}, {wake, POLLIN, 0}};
    // A negative ms becomes 0, which polls once. For example, 1500.5 ms gives tv_sec 1 and tv_nsec
    // 500500000. Infinity passes a null timeout, which waits without limit.
    const double wait = std::max(0.0, ms);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(wait / 1000);
    timeout.tv_nsec = static_cast<long>(std::fmod(wait, 1000.0) * 1e6);
    // A descriptor of -1 is left out by poll itself.
    if (ppoll(p, 3, std::isinf(wait) ? nullptr : &timeout, nullptr) <= 0)
        return false;
    // The wake descriptor is only a reason to return early: if it alone is ready, the result is
    // false.
    return (p[0].revents & (POLLIN | POLLPRI)) || (closeWatch_ >= 0 && (p[1].revents & POLLIN));
}

bool PtyMaster::takeOutputFlushed() {
    const bool was = outputFlushed_;
    outputFlushed_ = false;
    return was;
}

// This drains every pending event. A close-write sets closed and clears reopened, and a later open
// sets reopened. For example, open, close-write, open gives closed and reopened both true, with
// programOpens_ at 1. Both kinds of close lower the count, which never goes below 0.
PtyMaster::Closes PtyMaster::takeCloses() {
    Closes c;
    if (closeWatch_ < 0)
        return c;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    bool lastClosed = false;
    while ((n = ::read(closeWatch_, buf, sizeof buf)) > 0) {
        for (const char* at = buf; at < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->mask & IN_CLOSE_WRITE) {
                c.closed = true;
                c.reopened = false;
            } else if ((e->mask & IN_OPEN) && c.closed) {
                c.reopened = true;
            }
            if (e->mask & IN_OPEN)
                ++programOpens_;
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                programOpens_ = std::max(0, programOpens_ - 1);
                lastClosed = programOpens_ == 0;
            }
            // Each event is its header followed by e->len bytes of name. The aligned buffer keeps
            // the casts aligned.
            at += sizeof(inotify_event) + e->len;
        }
    }
    // The kernel clears a terminal's exclusive flag on its last close; the bench's own descriptor
    // keeps the slave open, so the flag of a program that was killed (and could not clear it)
    // would shut out every later program without root rights. It goes when the last program has
    // closed its port.
    if (lastClosed && programOpens_ == 0 && slaveKeepAlive_ >= 0)
        ioctl(slaveKeepAlive_, TIOCNXCL);
    return c;
}

} // namespace kkm::sim
