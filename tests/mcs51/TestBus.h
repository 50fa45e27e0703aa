#pragma once

#include "sim/mcs51/Mcs51.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kkm::sim::test {

// A bus for the core's tests: 64 KB of code (FFh where nothing is loaded), 64 KB of XDATA,
// pins given by a function of the latch, and logs of what the core did to the outside.
class TestBus : public Mcs51Bus {
public:
    std::vector<uint8_t> code = std::vector<uint8_t>(65536, 0xFF);
    std::vector<uint8_t> xdata = std::vector<uint8_t>(65536, 0x00);
    std::function<uint8_t(int, uint8_t)> pins; // empty: the pins follow the latch
    std::vector<std::pair<int, uint8_t>> latches;
    std::vector<uint8_t> sent;
    int pinReads[4] = {0, 0, 0, 0};

    void load(uint16_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            code[uint16_t(at + i)] = bytes[i];
    }

    uint8_t readCode(uint16_t addr) override { return code[addr]; }
    uint8_t readXdata(uint16_t addr) override { return xdata[addr]; }
    void writeXdata(uint16_t addr, uint8_t value) override { xdata[addr] = value; }
    uint8_t readPins(int port, uint8_t latch) override {
        ++pinReads[port];
        return pins ? pins(port, latch) : latch;
    }
    void latchWritten(int port, uint8_t latch) override { latches.emplace_back(port, latch); }
    void serialTransmit(uint8_t value) override { sent.push_back(value); }
};

} // namespace kkm::sim::test
