#pragma once

#include "core/port/VirtualClock.h"
#include "sim/adapter/ProgrammerAdapter.h"
#include "sim/bench/Cpu.h"
#include "sim/bench/ExternalFlash.h"
#include "sim/line/SimLine.h"
#include "sim/line/SimPort.h"
#include "sim/register/RegisterFirmware.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kkm::sim {

class Board52;
class Q47Board;
class Q47CodeFrameBoard;
class StateWriter;

enum class Model { Tr52, Tr52_01, Q47 };

// "52TR", "52TR-01", "Q47".
QString modelName(Model model);
std::optional<Model> parseModel(const QString& name);

// One bench = one register on one line: the virtual clock, the line, the CPU with its firmware
// registry, the register's board and whatever else listens on the line, and the ports the
// programs open. Everything starts powered, with the CPU in reset and its flash erased.
//
// The parts of the bench each have their own folder under sim/; a part joins the rig with a member
// in BenchRig::Parts (BenchRig.cpp), an accessor below, and, when it keeps state across runs,
// a few lines in saveState() and loadState().
class BenchRig {
public:
    explicit BenchRig(Model model, int portNumber = 1);
    ~BenchRig();
    BenchRig(const BenchRig&) = delete;
    BenchRig& operator=(const BenchRig&) = delete;

    Model model() const;
    VirtualClock& clock();
    SimLine& line();
    Cpu& cpu();
    ExternalFlash& flash();
    // The programs' ports: COM<portNumber> of the line.
    SimPortProvider& ports();

    // The control board of models 52TR and 52TR-01 (null for Q47).
    Board52* board52();
    // The control board of model Q47 behind its command-set service firmware (null for the
    // others); its flash banks 0 and 1 are sectors 0 and 1 of flash().
    Q47Board* q47Board();
    // Model Q47 behind the code-frame service firmware (null for the others): the same flash
    // banks, and the fiscal-memory block on its I2C bus.
    Q47CodeFrameBoard* q47CodeFrameBoard();

    // The register's own firmware (models 52TR and 52TR-01): its station keeps the network number
    // in the journal chip at 133h, where the settings utility writes it (an erased cell is 0).
    RegisterStationState& registerStation();
    // The CPU running the register's own firmware (a network station at 9600 baud).
    void startRegisterFirmware() { startCpu(fixtureImage(signature::Register)); }
    static constexpr int kStationNumberCell = 0x133;

    // The programmer adapter on the line (115200 baud): it owns the CPU's reset and its flash.
    ProgrammerAdapter& adapter();

    // Places for the parts that others bring (each an accessor here, a member in Parts):
    //   the register's own
    //   firmware (sim/register), the EKLZ (sim/eklz).

    // An 8 KB program image carrying `signature` (sim/bench/ProgramImage.h), whole: what the CPU
    // needs to run that firmware.
    static QByteArray fixtureImage(const QByteArray& signature);
    // Puts `image` into the CPU's internal flash and releases reset: the CPU runs what it holds.
    void startCpu(const QByteArray& image);
    // The CPU running the code-frame service firmware (9600 baud, waiting for frames).
    void startServiceFirmware() { startCpu(fixtureImage(signature::CodeFrameService)); }

    // The state a real bench keeps across power cycles (CPU flash, external flash, journal chip,
    // fiscal memory, clock chip), as plain binary files in `folder`, each written atomically.
    bool saveState(const QString& folder) const;
    // The same through `out`: with a writer that writes only changes, the files of the parts that
    // changed since its last call.
    bool saveState(StateWriter& out) const;
    // Files that are missing leave their part as it is. False when a file is unreadable, is no
    // regular file (never waited on) or has the wrong size; why is told in `notes`, as is what
    // was taken but not believed (a clock's saved time).
    bool loadState(const QString& folder, QStringList* notes = nullptr);

private:
    struct Parts;
    std::unique_ptr<Parts> d_;
};

} // namespace kkm::sim
