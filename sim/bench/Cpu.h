#pragma once

#include "sim/line/SimLine.h"

#include <QByteArray>

#include <functional>
#include <memory>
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

    // The bench assembly says which firmware a signature starts.
    void addFirmware(const QByteArray& signature, Factory factory);

    bool inReset() const { return inReset_; }
    void holdReset();
    // Starts what the flash holds, or nothing.
    void releaseReset();
    Firmware* running() const { return running_.get(); }
    // The signature found in the flash, empty when none.
    QByteArray personality() const;

    void onByte(const WireByte& byte) override;

private:
    SimLine& line_;
    bool inReset_ = false;
    std::vector<std::pair<QByteArray, Factory>> firmwares_;
    std::unique_ptr<Firmware> running_;
};

} // namespace kkm::sim
