/*
 * Assembles one simulated bench and gives access to its parts. Parts holds the clock, line, CPU,
 * flash, ports and the model's board. The constructor installs firmware factories on the CPU for
 * the chosen model and leaves the CPU in reset. startCpu loads an image and releases reset, and
 * saveState and loadState pass the persistent parts to and from files, one part after another.
 */
#include "sim/rig/BenchRig.h"

#include "sim/board52/Board52.h"
#include "sim/board52/CodeFrameMonitor.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/q47/Q47Firmware.h"

#include "sim/bench/ProgramImage.h"
#include "sim/bench/StateFiles.h"

#include <QDir>

namespace kkm::sim {

// An enum value outside the three cases gives an empty string.
QString modelName(Model model) {
    switch (model) {
    case Model::Tr52:
        return QStringLiteral("52TR");
    case Model::Tr52_01:
        return QStringLiteral("52TR-01");
    case Model::Q47:
        return QStringLiteral("Q47");
    }
    return {};
}

// Compared case-insensitively against modelName: "q47" gives Q47, and an unknown name gives
// nullopt.
std::optional<Model> parseModel(const QString& name) {
    for (Model m : {Model::Tr52, Model::Tr52_01, Model::Q47}) {
        if (name.compare(modelName(m), Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

// Members are built in declaration order and used by later initializers: the clock comes before
// the line, the line before cpu and ports, and the adapter last since it takes line and cpu.
// Destruction runs in reverse.
struct BenchRig::Parts {
    Parts(Model m, int portNumber) : model(m), line(clock), cpu(line), ports(line, portNumber) {}

    Model model;
    VirtualClock clock;
    SimLine line;
    Cpu cpu;
    ExternalFlash flash;
    SimPortProvider ports;
    std::unique_ptr<Board52> board52; // models 52TR and 52TR-01
    std::unique_ptr<Q47Board> q47;    // model Q47
    std::unique_ptr<Q47CodeFrameBoard> q47CodeFrame;
    RegisterStationState registerStation;
    ProgrammerAdapter adapter{line, cpu};
};

BenchRig::BenchRig(Model model, int portNumber) : d_(std::make_unique<Parts>(model, portNumber)) {
    Parts& p = *d_;
    if (model != Model::Q47) {
        p.board52 = std::make_unique<Board52>(model == Model::Tr52 ? Board52Profile::tr52()
                                                                   : Board52Profile::tr52_01(),
                                              p.clock, p.flash);
        // The factories capture the heap-held Parts by reference, so they stay valid for the rig's
        // life.
        p.cpu.addFirmware(signature::CodeFrameService, [&p] {
            return std::make_unique<CodeFrameMonitor>(p.line, *p.board52, p.cpu.flash);
        });
        Board52* board = p.board52.get();
        p.registerStation.loadNumber = [board] {
            const auto cell = static_cast<uint8_t>(board->journal().bytes().at(kStationNumberCell));
            // A cell above 15, such as an erased FFh, reads as number 0.
            return cell > 15 ? 0 : int(cell);
        };
        p.registerStation.storeNumber = [board](int n) {
            board->journal().bytes()[kStationNumberCell] = static_cast<char>(n);
        };
        addRegisterFirmware(p.cpu, p.line, p.flash, p.registerStation);
    }
    if (model == Model::Q47) {
        p.q47 = std::make_unique<Q47Board>(p.clock, p.flash);
        installQ47Firmware(p.cpu, p.line, *p.q47);
        p.q47CodeFrame = std::make_unique<Q47CodeFrameBoard>(*p.q47);
        p.cpu.addFirmware(signature::CodeFrameService, [&p] {
            return std::make_unique<CodeFrameMonitor>(p.line, *p.q47CodeFrame, p.cpu.flash);
        });
    }
    p.cpu.holdReset();
}

BenchRig::~BenchRig() {
    // The running firmware refers to the board: it goes first.
    d_->cpu.holdReset();
}

Model BenchRig::model() const {
    return d_->model;
}
VirtualClock& BenchRig::clock() {
    return d_->clock;
}
SimLine& BenchRig::line() {
    return d_->line;
}
Cpu& BenchRig::cpu() {
    return d_->cpu;
}
ExternalFlash& BenchRig::flash() {
    return d_->flash;
}
SimPortProvider& BenchRig::ports() {
    return d_->ports;
}
RegisterStationState& BenchRig::registerStation() {
    return d_->registerStation;
}
ProgrammerAdapter& BenchRig::adapter() {
    return d_->adapter;
}
Board52* BenchRig::board52() {
    return d_->board52.get();
}
Q47Board* BenchRig::q47Board() {
    return d_->q47.get();
}
Q47CodeFrameBoard* BenchRig::q47CodeFrameBoard() {
    return d_->q47CodeFrame.get();
}

// The signature doubles as the image's name argument.
QByteArray BenchRig::fixtureImage(const QByteArray& signature) {
    return programImage(signature, Cpu::kFlashSize, QString::fromLatin1(signature));
}

void BenchRig::startCpu(const QByteArray& image) {
    d_->cpu.holdReset();
    // Holding reset first stops the running firmware before its flash changes. A longer image is
    // cut and a shorter one padded with FFh, so a 100-byte image gets kFlashSize - 100 bytes of
    // FFh.
    QByteArray flash = image.left(Cpu::kFlashSize);
    if (flash.size() < Cpu::kFlashSize)
        flash.append(QByteArray(Cpu::kFlashSize - flash.size(), char(0xFF)));
    d_->cpu.flash = flash;
    d_->cpu.releaseReset();
}

bool BenchRig::saveState(const QString& folder) const {
    StateWriter out(folder);
    return saveState(out);
}

bool BenchRig::saveState(StateWriter& out) const {
    bool ok = out.write(QStringLiteral("cpu-flash.bin"), d_->cpu.flash);
    // ok comes after the call, so a failed part does not keep the rest from being written.
    ok = out.write(QStringLiteral("external-flash.bin"), d_->flash.bytes()) && ok;
    if (d_->board52)
        ok = d_->board52->saveState(out) && ok;
    if (d_->q47)
        ok = d_->q47->saveState(out) && ok;
    if (d_->q47CodeFrame)
        ok = d_->q47CodeFrame->saveState(out) && ok;
    return ok;
}

bool BenchRig::loadState(const QString& folder, QStringList* notes) {
    const QDir dir(folder);
    bool ok =
        readStateFileInto(dir.filePath(QStringLiteral("cpu-flash.bin")), d_->cpu.flash, notes);
    // Same order here: each file is read even after an earlier one failed.
    ok = readStateFileInto(dir.filePath(QStringLiteral("external-flash.bin")), d_->flash.bytes(),
                           notes) &&
         ok;
    if (d_->board52)
        ok = d_->board52->loadState(folder, notes) && ok;
    if (d_->q47)
        ok = d_->q47->loadState(folder, notes) && ok;
    if (d_->q47CodeFrame)
        ok = d_->q47CodeFrame->loadState(folder, notes) && ok;
    return ok;
}

} // namespace kkm::sim
