#pragma once

#include "SimLine.h"

#include <deque>
#include <set>

namespace kkm::sim {

// The PC's serial port in-process: bytes written reach the line with the settings in force when
// they were written, at line time; the write returns when they have left (the virtual clock moves).
class SimPort : public SerialPort, public PcEnd {
public:
    // `portNumber` is the COM number the line is on; opening any other number fails.
    SimPort(SimLine& line, int portNumber);
    ~SimPort() override;

    bool open(int portNumber) override;
    bool isOpen() const override { return open_; }
    bool close() override;
    bool setLine(const LineSettings& line) override;
    LineSettings line() const override { return settings_; }
    void purge(bool input, bool output) override;
    void clearDtr() override { dtrCleared_ = true; }
    int bytesWaiting() override { return static_cast<int>(rx_.size()); }
    int read(uint8_t* data, int count) override;
    bool write(const uint8_t* data, int count) override;
    void waitForInput(uint32_t ms, int haveBytes, int wantBytes = 0) override;
    int handle() const override { return open_ ? 100 + portNumber_ : -1; }
    QString errorText() const override { return error_; }

    void deliver(const WireByte& byte) override;

    // Test hooks.
    std::set<int> refusedBauds; // line settings the "driver" refuses
    bool dtrCleared() const { return dtrCleared_; }
    int purges() const { return purges_; }

private:
    SimLine& line_;
    int portNumber_;
    bool open_ = false;
    bool dtrCleared_ = false;
    int purges_ = 0;
    LineSettings settings_;
    std::deque<uint8_t> rx_;
    double txBusyUntil_ = 0;
    QString error_;
};

// Hands out ports on one simulated line. Only one of them can be open at a time, as with a real
// port opened without sharing.
class SimPortProvider : public PortProvider {
public:
    SimPortProvider(SimLine& line, int portNumber = 1) : line_(line), portNumber_(portNumber) {}
    std::unique_ptr<SerialPort> createPort() override;
    int portNumber() const { return portNumber_; }
    void setPortNumber(int n) { portNumber_ = n; }

private:
    SimLine& line_;
    int portNumber_;
};

} // namespace kkm::sim
