// POSIX back-end of the serial port. termios2 is used directly (not <termios.h>) so that any baud
// rate, 10416 among them, can be set with BOTHER, and mark and space parity with CMSPAR.
#include "PosixSerialPort.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kkm {

QString devicePathForPort(const QString& programFolder, int portNumber) {
    if (portNumber < 1 || portNumber > 99)
        return {};
    const QString link =
        QDir(programFolder).filePath(QStringLiteral("ports/com%1").arg(portNumber));
    if (QFileInfo(link).exists() || QFileInfo(link).isSymLink())
        return link;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

PosixSerialPort::PosixSerialPort(QString programFolder) : folder_(std::move(programFolder)) {}

PosixSerialPort::~PosixSerialPort() {
    close();
}

bool PosixSerialPort::open(int portNumber) {
    error_.clear();
    if (fd_ >= 0)
        close();
    const QString path = devicePathForPort(folder_, portNumber);
    if (path.isEmpty()) {
        error_ = QStringLiteral("COM%1: номер порта вне 1..99").arg(portNumber);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program holds the port for itself. The reasons a technician meets most
        // are told in the suite's words, the rest in the system's.
        const int e = errno;
        const QString reason = e == ENOENT ? QStringLiteral("нет такого устройства")
                               : e == EACCES || e == EPERM ? QStringLiteral("нет доступа")
                                                           : QString::fromLocal8Bit(strerror(e));
        error_ = e == EBUSY ? QStringLiteral("COM%1: порт занят").arg(portNumber)
                            : QStringLiteral("COM%1 (%2): %3").arg(portNumber).arg(path, reason);
        return false;
    }
    // A regular file, a FIFO, /dev/null or /dev/zero opens like a device but has no line
    // settings: that is told before anything else, so that it is never taken for a busy port.
    struct termios2 tio {};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ioctl(fd, TCGETS2, &tio) != 0) {
        error_ = QStringLiteral("COM%1 (%2): не последовательный порт").arg(portNumber).arg(path);
        ::close(fd);
        return false;
    }
    // The lock refuses a second program whatever its rights; TIOCEXCL keeps out programs that do
    // not lock. Both are released by close().
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = QStringLiteral("COM%1: порт занят").arg(portNumber);
        ::close(fd);
        return false;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        error_ = QStringLiteral("COM%1 (%2): %3")
                     .arg(portNumber)
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return false;
    }
    // Raw mode: no translation of any byte, no echo, no signals; the data carries 11h and 13h.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_iflag |= IGNPAR;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        error_ = QStringLiteral("COM%1: настройки порта не приняты").arg(portNumber);
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    minBytes_ = 0;
    lastHave_ = -1;
    stalledWaits_ = 0;
    // Unix98 pseudo-terminal slaves have the majors 136 to 143.
    isPty_ = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    return true;
}

bool PosixSerialPort::close() {
    if (fd_ < 0)
        return true;
    // The exclusive flag belongs to the terminal, not to this descriptor: it outlives the close
    // while anyone else (benchsim, for one) keeps the device open, and would then refuse every
    // later open by a program without root rights.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    const int rc = ::close(fd_);
    fd_ = -1;
    // On Linux the descriptor is released even when close reports an error (EINTR, EIO).
    return rc == 0 || errno == EINTR;
}

bool PosixSerialPort::setLine(const LineSettings& line) {
    if (fd_ < 0 || line.baud <= 0)
        return false;
    struct termios2 tio {};
    if (ioctl(fd_, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(line.baud);
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Mark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // TCSETS2 does not wait for output to drain; the caller drains after each write.
    if (ioctl(fd_, TCSETS2, &tio) != 0)
        return false;
    struct termios2 back {};
    if (ioctl(fd_, TCGETS2, &back) != 0)
        return false;
    // The driver may round the speed; more than 3 % off is a refused setting.
    const double got = back.c_ospeed;
    if (got < line.baud * 0.97 || got > line.baud * 1.03)
        return false;
    line_ = line;
    return true;
}

void PosixSerialPort::purge(bool input, bool output) {
    if (fd_ < 0)
        return;
    // Every write has drained, so a real port has nothing left to flush on output. A
    // pseudo-terminal's output flush would instead throw away what the far side has not read yet.
    if (isPty_)
        output = false;
    if (input && output)
        ioctl(fd_, TCFLSH, TCIOFLUSH);
    else if (input)
        ioctl(fd_, TCFLSH, TCIFLUSH);
    else if (output)
        ioctl(fd_, TCFLSH, TCOFLUSH);
}

void PosixSerialPort::clearDtr() {
    if (fd_ < 0)
        return;
    int bits = TIOCM_DTR;
    ioctl(fd_, TIOCMBIC, &bits); // a pseudo-terminal has no modem lines: its error is ignored
}

int PosixSerialPort::bytesWaiting() {
    if (fd_ < 0)
        return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

int PosixSerialPort::read(uint8_t* data, int count) {
    if (fd_ < 0 || count <= 0)
        return 0;
    int got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd_, data + got, static_cast<size_t>(count - got));
        if (r > 0) {
            got += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        break;
    }
    return got;
}

bool PosixSerialPort::write(const uint8_t* data, int count) {
    if (fd_ < 0)
        return false;
    int done = 0;
    while (done < count) {
        const ssize_t w = ::write(fd_, data + done, static_cast<size_t>(count - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 2000) <= 0)
                return false;
            continue;
        }
        return false;
    }
    // Drain, so that a purge right after the write cannot eat the bytes.
    while (ioctl(fd_, TCSBRK, 1) != 0) {
        if (errno != EINTR)
            break;
    }
    return true;
}

bool PosixSerialPort::setMinBytes(int n) {
    if (n == minBytes_)
        return true;
    struct termios2 tio {};
    if (ioctl(fd_, TCGETS2, &tio) != 0)
        return false;
    tio.c_cc[VMIN] = static_cast<cc_t>(n);
    tio.c_cc[VTIME] = 0;
    // Only the reading rules change: the drivers leave the line itself alone for this.
    if (ioctl(fd_, TCSETS2, &tio) != 0)
        return false;
    minBytes_ = n;
    return true;
}

void PosixSerialPort::waitForInput(uint32_t ms, int haveBytes, int wantBytes) {
    if (fd_ < 0 || ms == 0)
        return;
    const int want = std::max({1, haveBytes + 1, wantBytes});
    const int missing = want - std::max(0, haveBytes);
    const double byteUs = bitsPerByte(line_.parity) * 1e6 / std::max(1, line_.baud);
    if (want <= kMaxMinBytes || haveBytes < kMaxMinBytes) {
        // The line carries the missing bytes no faster than one a byte time: the last of them
        // cannot be there before the others have come. Sleeping that long first spares a wake-up
        // for each of them.
        const double earliestUs = std::min((missing - 1) * byteUs, ms * 1000.0);
        if (earliestUs >= kLeastSleepUs) {
            usleep(static_cast<useconds_t>(earliestUs));
            ms -= std::min<uint32_t>(ms, static_cast<uint32_t>(earliestUs / 1000));
        }
        // With VTIME 0 the terminal reports input to poll() only once VMIN bytes are waiting: the
        // kernel counts the rest as it comes, and the wait returns when the last of them is there
        // (or at the time-out). Reads stay non-blocking and take what is waiting.
        if (setMinBytes(std::min(want, kMaxMinBytes))) {
            stalledWaits_ = 0;
            pollfd p{fd_, POLLIN, 0};
            const int rc = poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
            // A hung-up line reports at once and for ever: wait out the time instead of spinning.
            if (rc > 0 && !(p.revents & POLLIN))
                usleep(std::min<uint32_t>(ms, 1000) * 1000u);
            return;
        }
    }
    // More is missing than the terminal counts: sleep for the line time of the missing bytes, and
    // twice as long each time that brought nothing, so that a reply that stops half-way costs a
    // handful of wake-ups, not one per byte time.
    stalledWaits_ = haveBytes == lastHave_ ? std::min(stalledWaits_ + 1, 16) : 0;
    lastHave_ = haveBytes;
    const double us = std::min(missing * byteUs * (1 << stalledWaits_), ms * 1000.0);
    usleep(static_cast<useconds_t>(std::max(us, kLeastSleepUs)));
}

} // namespace kkm
