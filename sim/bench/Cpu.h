#pragma once

#include "sim/line/SimLine.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kkm::sim {

// Signatures carried by the fixture images that benchsim writes: a CPU whose internal flash holds
// one of them runs that firmware when its reset is released. Any other content stays silent.
namespace signature {
inline const QByteArray CodeFrameService = QByteArrayLiteral("BENCHSIM:FW=CODEFRAME-SERVICE");
inline const QByteArray Q47Service = QByteArrayLiteral("BENCHSIM:FW=Q47-COMMAND-SERVICE");
inline const QByteArray Register = QByteArrayLiteral("BENCHSIM:FW=REGISTER");
} // namespace signature

// A program running in the CPU. It hears the line while the CPU is out of reset; it is destroyed
// when reset is asserted (its volatile state, a switched baud rate, goes with it).
class Firmware : public LineDevice {
public:
    ~Firmware() override = default;
};

// The register's CPU: its 8 KB internal flash (kept across resets) and the reset line that the
// programmer adapter owns.
class Cpu : public LineDevice {
public:
    using Factory = std::function<std::unique_ptr<Firmware>()>;
    static constexpr int kFlashSize = 8192;

    explicit Cpu(SimLine& line);
    ~Cpu() override;

    QByteArray flash = QByteArray(kFlashSize, char(0xFF));

    // The bench assembly says which firmware a signature starts. With `whole`, only a flash that
    // holds the whole program image carrying the signature runs it (holdsWholeProgram()): the
    // CPU of a register whose program was written in part, or mixed with pages of another, runs
    // nothing.
    void addFirmware(const QByteArray& signature, Factory factory, bool whole = false);

    bool inReset() const { return inReset_; }
    void holdReset();
    // Starts what the flash holds, or nothing.
    void releaseReset();
    Firmware* running() const { return running_.get(); }
    // The signature of the firmware that the flash would run, empty when none.
    QByteArray personality() const;

    // Fault: in each of these pages (0..31) the first cell that a page write should program keeps
    // its erased bits, so that the page reads back different from what was written.
    std::set<int> weakPages;

    void onByte(const WireByte& byte) override;

private:
    SimLine& line_;
    bool inReset_ = false;
    struct Known {
        QByteArray signature;
        Factory factory;
        bool whole;
    };
    const Known* runnable() const;
    std::vector<Known> firmwares_;
    std::unique_ptr<Firmware> running_;
};

} // namespace kkm::sim
