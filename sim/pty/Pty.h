#pragma once

#include "core/port/SerialPort.h"

#include <QString>

#include <optional>

namespace kkm::sim {

// The master side of a pseudo-terminal: the far end of a program's serial port. The slave side is
// what the program opens, through a link `<folder>/ports/comN`.
class PtyMaster {
public:
    PtyMaster();
    ~PtyMaster();
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    QString slavePath() const { return slavePath_; }
    QString errorText() const { return error_; }

    // Makes <folder>/ports/com<N> a symbolic link to the slave; removed again by removeLink(),
    // unless it no longer leads to this slave (another bench has the port now).
    bool linkAs(const QString& folder, int portNumber);
    void removeLink();
    QString linkPath() const { return link_; }

    // The baud rate and parity the program has set on the slave. The kernel clears PARENB on a
    // pseudo-terminal, but CMSPAR and PARODD stay and tell mark from space.
    LineSettings slaveLine() const;

    // Bytes waiting from the program, read without blocking.
    QByteArray readAvailable();
    // Waits up to ms for bytes from the program.
    bool waitReadable(int ms);
    bool write(const QByteArray& bytes);
    // As many of `bytes` as the program's side has room for, without waiting; how many that was.
    int writeNow(const QByteArray& bytes);

    // What the program did on its side, for a server that models the line between: from the
    // call on, an output flush (a purge of what it still had to send) and the closes and opens of
    // the port are kept for takeOutputFlushed() and takeCloses(). Off by default: readAvailable()
    // then sees plain data.
    bool watchProgram();
    // Waits up to ms (fractions count; infinity: as long as it takes) for bytes, a flush, a close
    // or an open by the program, or for `wake` (a descriptor, -1 for none) to become readable.
    bool waitForProgram(double ms, int wake = -1);
    // Whether an output flush came with the bytes of the last readAvailable(); cleared by the call.
    bool takeOutputFlushed();
    struct Closes {
        bool closed = false;   // the program closed its port
        bool reopened = false; // and the port was opened again after the last close
    };
    // What came since the last call.
    Closes takeCloses();

private:
    int fd_ = -1;
    int slaveKeepAlive_ = -1;
    int closeWatch_ = -1;
    int programOpens_ = 0; // the programs' descriptors of the slave, as the watch saw them
    bool packetMode_ = false;
    bool outputFlushed_ = false;
    QString slavePath_;
    QString link_;
    QString error_;
};

} // namespace kkm::sim
