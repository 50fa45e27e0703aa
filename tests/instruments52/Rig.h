#pragma once

// One register on the simulated bench with the pieces an instrument window takes from the program:
// its code-frame link, its INI file, a scripted prompter, a stand-in for the loader and a counting
// loudspeaker. Pending window messages run the test's hook, which is where a test presses keys,
// presses Stop or closes the window in the middle of a run.

#include "core/mk/MKClassUnit.h"
#include "core/text/IniFile.h"
#include "sim/board52/Board52.h"
#include "sim/line/SimPort.h"
#include "sim/rig/BenchRig.h"
#include "station/instruments52/InstrumentSession.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kkm::test {

struct Rig {
    explicit Rig(station::InstrModel m, bool firmwareRunning = true)
        : model(m), rig(m == station::InstrModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01),
          ini(dir.filePath(QStringLiteral("BoardBench.ini"))) {
        if (firmwareRunning)
            rig.startServiceFirmware();
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        platform.processEvents = [this] {
            ++events;
            bound.check(*platform.clock);
            if (hook)
                hook();
        };
        link = std::make_unique<TMicroController>(platform, m == station::InstrModel::Tr52
                                                                ? MkProgram::BoardBench52TR
                                                                : MkProgram::BoardBench52TR_01);
        context.platform = &platform;
        context.link = link.get();
        context.ini = &ini;
        context.writeKiaToCpu = [this] {
            ++loaderCalls;
            return loader ? loader() : false;
        };
        context.beep = [this](int hz, int ms) {
            if (hz == 1000 && ms == 3)
                ++beeps;
        };
    }

    const station::InstrumentProfile& profile() const { return station::instrumentProfile(model); }
    sim::Board52& board() { return *rig.board52(); }
    sim::SimPort* simPort() const { return static_cast<sim::SimPort*>(link->port()); }
    // The bytes the PC sent, in order.
    QByteArray sent() { return rig.line().loggedBytes(true); }

    station::InstrModel model;
    QTemporaryDir dir;
    sim::BenchRig rig;
    testing::WindowTestBound bound;
    IniFile ini;
    ScriptedPrompter prompter;
    Platform platform;
    std::unique_ptr<TMicroController> link;
    station::InstrumentContext context;
    std::function<void()> hook;
    std::function<bool()> loader;
    int events = 0;
    int loaderCalls = 0;
    int beeps = 0;
};

} // namespace kkm::test
