#pragma once

#include "sim/bench/Cpu.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace kkm::sim {

// The CPU's serial-programming interface (the AT89S52-family instructions) as the adapter shifts
// bytes through it: Programming Enable AC 53 xx yy (69h out on the fourth byte), Chip Erase
// AC 80 xx xx, Write Page 50 page + 256 bytes, Read Page 30 page + 256 bytes out. It works only
// while the CPU is held in reset; the other instructions need the programming enable first. A page
// write can only clear bits (the chip must be erased before). The erase keeps the chip busy for
// 500 ms, during which every byte reads FFh and nothing is written.
class CpuIsp {
public:
    enum class State {
        Opcode,
        AcSecond,
        EnableThird,
        EnableFourth,
        EraseThird,
        EraseFourth,
        Skip2,
        Skip1,
        WriteAddr,
        WriteData,
        ReadAddr,
        ReadData
    };
    static constexpr double kEraseMs = 500;

    CpuIsp(Cpu& cpu, VirtualClock& clock) : cpu_(cpu), clock_(clock) {}

    // One byte in, one byte out.
    uint8_t shift(uint8_t in);
    // Back to the start of an instruction and out of programming mode (the reset line moved).
    void reset();
    // Ends an unfinished page read.
    void abandonRead();

    State state() const { return state_; }
    bool enabled() const { return enabled_; }
    int page() const { return page_; }
    int offset() const { return offset_; }
    // Whole pages taken so far: written into the flash, and handed out by page reads.
    int pagesWritten() const { return pagesWritten_; }
    int pagesRead() const { return pagesRead_; }

    // Fault: the CPU never answers the programming enable.
    bool refuseEnable = false;

private:
    bool busy() const { return clock_.now() < busyUntil_; }
    Cpu& cpu_;
    VirtualClock& clock_;
    State state_ = State::Opcode;
    bool enabled_ = false;
    int page_ = 0;
    int offset_ = 0;
    int pagesWritten_ = 0;
    int pagesRead_ = 0;
    double busyUntil_ = -1;
    QByteArray pageBuffer_;
};

// The programmer adapter on the bench line. It always listens at 115200 baud (8N1; bytes at any
// other speed or parity are line noise that ends the frame being received) and owns the CPU's reset
// and, through the CPU's serial-programming interface, its 8 KB flash.
//
// Frames: length, command, arguments, 8-bit sum. A 00h where a frame would start is skipped (the 70
// wake bytes of the PC). A frame with a wrong sum, a wrong shape or an unknown command is dropped
// unanswered, and so is everything after it until the line has been quiet for kFrameGapMs or the
// PC's wake-up comes (kWakeRun 00h in a row); noise (a byte at another speed or parity) drops the
// frame it hits alike.
//   20h 00 / 20h 01: hold / release the CPU's reset; answer: the sum.
//   10h nSend nRead bytes: shifts the nSend bytes to the CPU, then nRead dummy bytes, collecting
//   what the CPU gives for those; answer: the sum, n = 3 + nRead, the head bytes 10h nSend nRead,
//   the bytes read, and the NOT of the 8-bit sum of n and the n bytes.
// During a page read the CPU ignores what is shifted in, so a pass-through that brings instruction
// bytes (nSend > 0) while a page read is unfinished starts a new instruction: the PC can begin a
// page read afresh after a lost answer.
class ProgrammerAdapter : public LineDevice {
public:
    static constexpr int kBaud = 115200;
    static constexpr double kFrameGapMs = 50;
    static constexpr int kWakeRun = 66;
    // Time the adapter takes to start answering, and to shift one byte to the CPU.
    static constexpr double kTurnaroundMs = 0.05;
    static constexpr double kShiftMsPerByte = 0.01;

    // ShortAnswer: the answer keeps `keep` of its n bytes (a negative `keep`: all but the last
    // -keep), n saying so and the check right.
    enum class FaultKind { WrongEcho, WrongCount, WrongCheck, Garble, NoCheck, ShortAnswer };
    // A fault on the answer to the frame that carries chunk `chunk` (0 to 3) of page `page`: for a
    // write the data chunk, for a read the frame that brings it (the read-start frame brings chunk
    // 0). chunk -1 means the page's start frame (50h or 30h). `times` answers are hit (0: all).
    // With `instruction` set, the fault hits instead the pass-throughs whose bytes begin with it
    // (AC 53: the programming enable; AC 80: the chip erase).
    struct FrameFault {
        FaultKind kind;
        int page = 0;
        int chunk = -1;
        int times = 1;
        QByteArray instruction = {};
        int keep = 0;
    };

    ProgrammerAdapter(SimLine& line, Cpu& cpu);
    ~ProgrammerAdapter() override;

    void onByte(const WireByte& byte) override;

    // Faults.
    bool silent = false;
    bool noEnable() const { return isp_.refuseEnable; }
    void setNoEnable(bool on) { isp_.refuseEnable = on; }
    std::vector<FrameFault> faults;
    // Called when the CPU has taken a whole page (`written`: a page write went into the flash;
    // else a page read was handed out), before the adapter answers the frame: a test stops the
    // bench there (SimLine::dead) or changes a fault in the middle of a flash pass.
    std::function<void(int page, bool written)> onPage;

    // The frames the adapter took (with their sum byte), in order; the latest kFramesKept.
    static constexpr size_t kFramesKept = 8192;
    const std::vector<QByteArray>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    int countFrames(const QByteArray& frame) const;

    static QByteArray holdFrame() { return QByteArrayLiteral("\x02\x20\x00\x22"); }
    static QByteArray releaseFrame() { return QByteArrayLiteral("\x02\x20\x01\x23"); }

    Cpu& cpu() { return cpu_; }
    const CpuIsp& isp() const { return isp_; }

private:
    void handleFrame(const QByteArray& frame);
    void passThrough(const QByteArray& frame, uint8_t sum);
    const FrameFault* takeFault(const QByteArray& sent, int page, int chunk, bool startFrame);

    SimLine& line_;
    Cpu& cpu_;
    CpuIsp isp_;
    QByteArray rx_;
    bool discarding_ = false;
    int zeroRun_ = 0; // 00h bytes in a row
    double lastByteAt_ = -1e9;
    std::vector<QByteArray> frames_;
    std::vector<int> faultHits_;
};

} // namespace kkm::sim
