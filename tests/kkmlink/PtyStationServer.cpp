/*
 * Serves one simulated register station behind the master side of a pseudo-terminal, on a worker
 * thread. run() reads what the program wrote, tags each byte with the slave side's line settings
 * at that moment and feeds it into the simulated line. The station's replies go back out through
 * PtyEnd. start() and stop() bracket the thread, and the destructor stops it.
 */
#include "PtyStationServer.h"

#include <chrono>

using namespace kkm;
using namespace kkm::sim;

void PtyStationServer::PtyEnd::deliver(const WireByte& byte) {
    pty_.write(QByteArray(1, static_cast<char>(byte.value)));
}

PtyStationServer::PtyStationServer(int networkNumber) : station_(line_, networkNumber) {
    line_.setPcEnd(&end_);
}

PtyStationServer::~PtyStationServer() {
    stop();
}

void PtyStationServer::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void PtyStationServer::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void PtyStationServer::run() {
    const auto origin = std::chrono::steady_clock::now();
    // Moves the virtual clock up to the real time elapsed since run() began; it never moves it
    // back.
    auto catchUp = [&] {
        const double real =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin)
                .count();
        if (real > clock_.now())
            clock_.advance(real - clock_.now());
    };
    while (!stop_) {
        catchUp();
        // The 1 ms wait bounds how long a stop request can go unnoticed.
        if (!pty_.waitReadable(1))
            continue;
        const QByteArray bytes = pty_.readAvailable();
        // The program changes its settings only after the answer to what it wrote, so the
        // settings read now are those the bytes were written with.
        const LineSettings settings = pty_.slaveLine();
        // Catches up again after the read, so the bytes enter the line no earlier than the moment
        // they were read.
        catchUp();
        for (char c : bytes)
            line_.receiveFromPc({static_cast<uint8_t>(c), settings});
    }
}
