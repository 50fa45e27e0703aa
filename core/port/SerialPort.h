#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace kkm {

enum class Parity { None, Mark, Space };

struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSettings&) const = default;
};

// Bits one byte takes on the line: start, 8 data, parity when used, stop.
inline int bitsPerByte(Parity p) {
    return p == Parity::None ? 10 : 11;
}

// One RS-232 port: 8 data bits and 1 stop bit always; baud and parity as set.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens COM<portNumber>. False when the number is outside 1..99, the device is missing or the
    // port is in use; errorText() then says which.
    virtual bool open(int portNumber) = 0;
    virtual bool isOpen() const = 0;
    // False when the descriptor could not be released.
    virtual bool close() = 0;
    // False when the driver refuses the settings.
    virtual bool setLine(const LineSettings& line) = 0;
    virtual LineSettings line() const = 0;
    virtual void purge(bool input, bool output) = 0;
    virtual void clearDtr() = 0;
    // Received bytes waiting in the input queue.
    virtual int bytesWaiting() = 0;
    // Reads up to `count` waiting bytes without blocking; returns how many were read.
    virtual int read(uint8_t* data, int count) = 0;
    // Returns only when every byte has left the port. False when they could not all be written.
    virtual bool write(const uint8_t* data, int count) = 0;
    // Blocks until at least `wantBytes` bytes are waiting (more than `haveBytes`, when wantBytes is
    // not above it) or `ms` milliseconds pass, whichever is first. `haveBytes` is what the caller
    // saw waiting last.
    virtual void waitForInput(uint32_t ms, int haveBytes, int wantBytes = 0) = 0;
    // A number identifying the open port (the descriptor), -1 while closed.
    virtual int handle() const = 0;
    virtual QString errorText() const { return {}; }
    // True once the device has hung up (cable pulled, adapter gone): waits end at once, and the
    // port tries to open the device again at its next write or setting.
    virtual bool lineLost() const { return false; }
};

// Makes the ports of a program: the real devices, or the simulated bench in tests.
class PortProvider {
public:
    virtual ~PortProvider() = default;
    virtual std::unique_ptr<SerialPort> createPort() = 0;
};

} // namespace kkm
