#pragma once

#include "SerialPort.h"

namespace kkm {

class PromptWakeups;

// Where COM<N> lives: <folder>/ports/comN when it exists (normally a link to a device), else
// /dev/ttyS<N-1>. Empty for a number outside 1..99.
QString devicePathForPort(const QString& programFolder, int portNumber);

// The serial port of a POSIX machine, through termios2: raw 8-bit data, no flow control, mark and
// space parity, any baud rate, exclusive open.
//
// The terminal's settings are kept here as last written, and a setting is written only when it
// changes something: a station link switches parity twice per block. A terminal that hangs up (a
// USB adapter pulled, the bench gone) ends every wait at once; the next write or setting opens
// the device again, and works when it is back.
class PosixSerialPort final : public SerialPort {
public:
    explicit PosixSerialPort(QString programFolder);
    ~PosixSerialPort() override;

    bool open(int portNumber) override;
    bool isOpen() const override { return fd_ >= 0; }
    bool close() override;
    bool setLine(const LineSettings& line) override;
    LineSettings line() const override { return line_; }
    void purge(bool input, bool output) override;
    void clearDtr() override;
    int bytesWaiting() override;
    int read(uint8_t* data, int count) override;
    bool write(const uint8_t* data, int count) override;
    void waitForInput(uint32_t ms, int haveBytes, int wantBytes = 0) override;
    int handle() const override { return fd_; }
    QString errorText() const override { return error_; }
    bool lineLost() const override { return lost_; }

private:
    struct Termios;
    // The most bytes the terminal can count for a wait (VMIN is one byte).
    static constexpr int kMaxMinBytes = 255;
    // Shorter sleeps than this cost more than the wake-ups they spare.
    static constexpr double kLeastSleepUs = 200;
    // Sets VMIN, when it is not n already.
    bool setMinBytes(int n);
    // Writes `t` to the terminal when it differs from what the terminal holds.
    bool apply(const Termios& t);
    // Opens the device of COM<portNumber> exclusively in raw mode; -1 with error_ set on failure.
    int openDevice(int portNumber, Termios& t, bool& isPty);
    // After a hang-up: the device opened again in place of the dead descriptor, with the line as
    // it was. False while it is not back.
    bool recover();
    // Takes an error of the terminal: EIO (and the like) means it has hung up.
    void noteError(int err);
    // Sleeps `us` unless the terminal hangs up meanwhile; input does not end it.
    void sleepUs(double us);

    QString folder_;
    int portNumber_ = 0;
    int fd_ = -1;
    bool lost_ = false;
    std::unique_ptr<Termios> tio_; // the terminal's settings as last written
    bool isPty_ = false;
    int minBytes_ = 0;
    int lastHave_ = -1;    // bytes waiting at the last wait beyond what the terminal counts
    int stalledWaits_ = 0; // such waits in a row that brought nothing
    LineSettings line_;
    QString error_;
    // While the port is open, the thread that opened it wakes promptly for its bytes.
    std::unique_ptr<PromptWakeups> prompt_;
};

class PosixPortProvider : public PortProvider {
public:
    explicit PosixPortProvider(QString programFolder) : folder_(std::move(programFolder)) {}
    std::unique_ptr<SerialPort> createPort() override {
        return std::make_unique<PosixSerialPort>(folder_);
    }

private:
    QString folder_;
};

} // namespace kkm
