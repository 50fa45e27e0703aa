// Instructions per second of the 8051 core on two loops like those of the code frames: a
// checksum over external RAM and a bit-banged serial line on the port pins. `--load N` (and
// `--beside`) runs it under load, as BenchLoad tells.

#include "bench/BenchLoad.h"
#include "sim/mcs51/Mcs51.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using kkm::sim::Mcs51;
using kkm::sim::Mcs51Bus;

class Bus : public Mcs51Bus {
public:
    std::vector<uint8_t> code = std::vector<uint8_t>(65536, 0x00);
    std::vector<uint8_t> xdata = std::vector<uint8_t>(65536, 0x5A);
    unsigned latchWrites = 0;
    uint8_t readCode(uint16_t addr) override { return code[addr]; }
    uint8_t readXdata(uint16_t addr) override { return xdata[addr]; }
    void writeXdata(uint16_t addr, uint8_t value) override { xdata[addr] = value; }
    uint8_t readPins(int port, uint8_t latch) override {
        return port == 1 ? uint8_t(latch & 0xFE) : latch;
    }
    void latchWritten(int, uint8_t) override { ++latchWrites; }
};

// 0000: MOV DPTR,#0; MOV R7,#0
// 0005: MOVX A,@DPTR; ADD A,R6; MOV R6,A; INC DPTR; XRL A,#5Ah; RLC A; MOV @R0,A; INC R0;
//       DJNZ R7,0005h; SJMP 0000h
const std::vector<uint8_t> kChecksum = {0x90, 0x00, 0x00, 0x7F, 0x00, 0xE0, 0x2E, 0xFE, 0xA3,
                                        0x64, 0x5A, 0x33, 0xF6, 0x08, 0xDF, 0xF5, 0x80, 0xEE};

// 0000: MOV R7,#8
// 0002: RLC A; MOV P1.1,C; SETB P1.2; JB P1.0,000Bh; CPL C; 000B: CLR P1.2; DJNZ R7,0002h;
//       SJMP 0000h
const std::vector<uint8_t> kBitBang = {0x7F, 0x08, 0x33, 0x92, 0x91, 0xD2, 0x92, 0x20, 0x90,
                                       0x01, 0xB3, 0xC2, 0x92, 0xDF, 0xF3, 0x80, 0xEF};

void measure(const char* name, const std::vector<uint8_t>& program, bool withStop) {
    Bus bus;
    for (size_t i = 0; i < program.size(); ++i)
        bus.code[i] = program[i];
    Mcs51 cpu(bus);
    const uint64_t kInstructions = 50'000'000;
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t n = 0;
    if (withStop) {
        // As the boards run it: a budget of cycles and a stop condition before each instruction.
        cpu.run(~uint64_t(0), [&] { return ++n > kInstructions; });
        --n;
    } else {
        for (; n < kInstructions; ++n)
            cpu.step();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A 12 MHz 8051 runs one million machine cycles a second.
    std::printf("%-10s %-10s %6.1f M instructions/s, %6.1f M machine cycles/s "
                "(%.0f times a 12 MHz 8051)\n",
                name, withStop ? "run(stop)" : "step()", double(n) / s / 1e6,
                double(cpu.cycles()) / s / 1e6, double(cpu.cycles()) / s / 1e6);
    kkm::bench::printLoad();
}

} // namespace

int main(int argc, char** argv) {
    kkm::bench::BenchLoad load(argc, argv);
    for (bool withStop : {false, true}) {
        measure("checksum", kChecksum, withStop);
        measure("bit-bang", kBitBang, withStop);
    }
    return 0;
}
