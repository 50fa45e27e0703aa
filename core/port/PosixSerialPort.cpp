// POSIX back-end of the serial port. termios2 is used directly (not <termios.h>) so that any baud
// rate, 10416 among them, can be set with BOTHER, and mark and space parity with CMSPAR.
#include "PosixSerialPort.h"

#include "PromptWakeups.h"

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

struct PosixSerialPort::Termios : termios2 {
    bool operator==(const Termios& o) const { return std::memcmp(this, &o, sizeof(termios2)) == 0; }
};

namespace {

// Errors by which a terminal tells that its device is gone for good (hung up, unplugged).
bool isHangUp(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

void setLineBits(termios2& t, const LineSettings& line) {
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | PARENB | PARODD | CMSPAR);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(line.baud);
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
}

} // namespace

PosixSerialPort::PosixSerialPort(QString programFolder)
    : folder_(std::move(programFolder)), tio_(std::make_unique<Termios>()) {}

PosixSerialPort::~PosixSerialPort() {
    close();
}

int PosixSerialPort::openDevice(int portNumber, Termios& tio, bool& isPty) {
    const QString path = devicePathForPort(folder_, portNumber);
    if (path.isEmpty()) {
        error_ = QStringLiteral("COM%1: номер порта вне 1..99").arg(portNumber);
        return -1;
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
        return -1;
    }
    // A regular file, a FIFO, /dev/null or /dev/zero opens like a device but has no line
    // settings: that is told before anything else, so that it is never taken for a busy port.
    tio = Termios{};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ioctl(fd, TCGETS2, &tio) != 0) {
        error_ = QStringLiteral("COM%1 (%2): не последовательный порт").arg(portNumber).arg(path);
        ::close(fd);
        return -1;
    }
    // The lock refuses a second program whatever its rights; TIOCEXCL keeps out programs that do
    // not lock. Both are released by close().
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = QStringLiteral("COM%1: порт занят").arg(portNumber);
        ::close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        error_ = QStringLiteral("COM%1 (%2): %3")
                     .arg(portNumber)
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return -1;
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
        return -1;
    }
    // Unix98 pseudo-terminal slaves have the majors 136 to 143.
    isPty = major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    return fd;
}

bool PosixSerialPort::open(int portNumber) {
    error_.clear();
    if (fd_ >= 0)
        close();
    Termios tio;
    bool isPty = false;
    const int fd = openDevice(portNumber, tio, isPty);
    if (fd < 0)
        return false;
    fd_ = fd;
    portNumber_ = portNumber;
    *tio_ = tio;
    // The speed as the driver reports it; setLine() sets the link's own.
    line_ = {static_cast<int>(tio.c_ospeed), Parity::None};
    isPty_ = isPty;
    lost_ = false;
    minBytes_ = 0;
    lastHave_ = -1;
    stalledWaits_ = 0;
    prompt_ = std::make_unique<PromptWakeups>();
    return true;
}

bool PosixSerialPort::recover() {
    if (!lost_)
        return true;
    if (fd_ < 0)
        return false;
    Termios tio;
    bool isPty = false;
    const int fd = openDevice(portNumber_, tio, isPty);
    if (fd < 0)
        return false;
    setLineBits(tio, line_);
    tio.c_cc[VMIN] = 1;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    // The new descriptor takes the old one's number, so the handle stays what the link knows; the
    // dead one goes with its lock.
    if (dup3(fd, fd_, O_CLOEXEC) < 0) {
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    ::close(fd);
    // What came before the first request of the new device is not an answer.
    ioctl(fd_, TCFLSH, TCIFLUSH);
    *tio_ = tio;
    isPty_ = isPty;
    minBytes_ = 1;
    lastHave_ = -1;
    stalledWaits_ = 0;
    lost_ = false;
    return true;
}

void PosixSerialPort::noteError(int err) {
    if (isHangUp(err))
        lost_ = true;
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
    lost_ = false;
    prompt_.reset();
    // On Linux the descriptor is released even when close reports an error (EINTR, EIO).
    return rc == 0 || errno == EINTR;
}

bool PosixSerialPort::apply(const Termios& t) {
    if (t == *tio_)
        return true;
    if (ioctl(fd_, TCSETS2, &t) != 0) {
        noteError(errno);
        return false;
    }
    *tio_ = t;
    return true;
}

bool PosixSerialPort::setLine(const LineSettings& line) {
    if (fd_ < 0 || line.baud <= 0 || !recover())
        return false;
    Termios t = *tio_;
    setLineBits(t, line);
    if (t == *tio_) {
        line_ = line;
        return true;
    }
    // A change of line is written with the count of one byte for the waits, the answer to an
    // address being the next thing awaited: one write of the settings instead of two.
    t.c_cc[VMIN] = 1;
    const bool speedChanges = t.c_ospeed != tio_->c_ospeed;
    // TCSETS2 does not wait for output to drain; the caller drains after each write.
    if (!apply(t))
        return false;
    minBytes_ = 1;
    if (speedChanges) {
        termios2 back{};
        if (ioctl(fd_, TCGETS2, &back) != 0) {
            noteError(errno);
            return false;
        }
        // The driver may round the speed; more than 3 % off is a refused setting.
        const double got = back.c_ospeed;
        if (got < line.baud * 0.97 || got > line.baud * 1.03)
            return false;
    }
    line_ = line;
    return true;
}

void PosixSerialPort::purge(bool input, bool output) {
    // A hung-up terminal has nothing to purge; the port's close purges too, and must not open the
    // device again only to close it.
    if (fd_ < 0 || lost_)
        return;
    // Every write has drained, so a real port has nothing left to flush on output. A
    // pseudo-terminal's output flush would instead throw away what the far side has not read yet.
    if (isPty_)
        output = false;
    int rc = 0;
    if (input && output)
        rc = ioctl(fd_, TCFLSH, TCIOFLUSH);
    else if (input)
        rc = ioctl(fd_, TCFLSH, TCIFLUSH);
    else if (output)
        rc = ioctl(fd_, TCFLSH, TCOFLUSH);
    if (rc != 0)
        noteError(errno);
}

void PosixSerialPort::clearDtr() {
    if (fd_ < 0)
        return;
    int bits = TIOCM_DTR;
    ioctl(fd_, TIOCMBIC, &bits); // a pseudo-terminal has no modem lines: its error is ignored
}

int PosixSerialPort::bytesWaiting() {
    if (fd_ < 0 || lost_)
        return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) {
        noteError(errno);
        return 0;
    }
    return n;
}

int PosixSerialPort::read(uint8_t* data, int count) {
    if (fd_ < 0 || lost_ || count <= 0)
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
        if (r < 0)
            noteError(errno);
        break;
    }
    return got;
}

bool PosixSerialPort::write(const uint8_t* data, int count) {
    if (fd_ < 0 || !recover())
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
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                lost_ = true;
                return false;
            }
            continue;
        }
        if (w < 0)
            noteError(errno);
        return false;
    }
    // Drain, so that a purge right after the write cannot eat the bytes.
    while (ioctl(fd_, TCSBRK, 1) != 0) {
        if (errno != EINTR) {
            noteError(errno);
            return !lost_;
        }
    }
    return true;
}

bool PosixSerialPort::setMinBytes(int n) {
    if (n == minBytes_)
        return true;
    Termios t = *tio_;
    t.c_cc[VMIN] = static_cast<cc_t>(n);
    t.c_cc[VTIME] = 0;
    // Only the reading rules change: the drivers leave the line itself alone for this.
    if (!apply(t))
        return false;
    minBytes_ = n;
    return true;
}

void PosixSerialPort::sleepUs(double us) {
    // No events asked: only a hang-up (or an error of the descriptor) ends the sleep early.
    pollfd p{fd_, 0, 0};
    const auto whole = static_cast<long long>(us);
    const timespec ts{static_cast<time_t>(whole / 1000000),
                      static_cast<long>(whole % 1000000) * 1000};
    if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        lost_ = true;
}

void PosixSerialPort::waitForInput(uint32_t ms, int haveBytes, int wantBytes) {
    if (fd_ < 0 || ms == 0 || lost_)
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
            sleepUs(earliestUs);
            if (lost_)
                return;
            ms -= std::min<uint32_t>(ms, static_cast<uint32_t>(earliestUs / 1000));
        }
        // With VTIME 0 the terminal reports input to poll() only once VMIN bytes are waiting: the
        // kernel counts the rest as it comes, and the wait returns when the last of them is there
        // (or at the time-out). Reads stay non-blocking and take what is waiting.
        if (setMinBytes(std::min(want, kMaxMinBytes))) {
            stalledWaits_ = 0;
            pollfd p{fd_, POLLIN, 0};
            const int rc = poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
            // A terminal that hangs up reports so at once and for ever: the wait ends, and so do
            // the later ones until the device is opened again.
            if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                lost_ = true;
            return;
        }
        if (lost_)
            return;
    }
    // More is missing than the terminal counts: sleep for the line time of the missing bytes, and
    // twice as long each time that brought nothing, so that a reply that stops half-way costs a
    // handful of wake-ups, not one per byte time.
    stalledWaits_ = haveBytes == lastHave_ ? std::min(stalledWaits_ + 1, 16) : 0;
    lastHave_ = haveBytes;
    const double us = std::min(missing * byteUs * (1 << stalledWaits_), ms * 1000.0);
    sleepUs(std::max(us, kLeastSleepUs));
}

} // namespace kkm
