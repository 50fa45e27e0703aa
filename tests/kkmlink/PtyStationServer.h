#pragma once

#include "sim/line/SimLine.h"
#include "sim/pty/Pty.h"
#include "sim/register/RegisterFirmware.h"

#include <atomic>
#include <thread>

// One register station served on the master side of a pseudo-terminal, on a thread of its own, at
// real line time: every byte the program writes reaches the station with the baud rate and parity
// the program had set on its side when the byte was read.
class PtyStationServer {
public:
    explicit PtyStationServer(int networkNumber);
    ~PtyStationServer();

    kkm::sim::PtyMaster& pty() { return pty_; }
    // The station and the line log; touch them only while the server is stopped.
    kkm::sim::RegisterStation& station() { return station_; }
    kkm::sim::SimLine& line() { return line_; }

    void start();
    void stop();

private:
    class PtyEnd : public kkm::sim::PcEnd {
    public:
        explicit PtyEnd(kkm::sim::PtyMaster& pty) : pty_(pty) {}
        void deliver(const kkm::sim::WireByte& byte) override;

    private:
        kkm::sim::PtyMaster& pty_;
    };

    void run();

    kkm::VirtualClock clock_;
    kkm::sim::SimLine line_{clock_};
    kkm::sim::RegisterStation station_;
    kkm::sim::PtyMaster pty_;
    PtyEnd end_{pty_};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
