#pragma once

// What a measured program stands on, as it stands on a served bench: the ports of the program
// folder (port N opens <folder>/ports/comN, where the bench links its pseudo-terminal), the real
// clock counting what the program sleeps, and a scripted prompter for its questions.
#include "bench/BenchSupport.h"
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "tests/support/ScriptedPrompter.h"

#include <QString>

#include <functional>

namespace kkm::bench {

struct BenchPlatform {
    // `stamp`, when given, is the bench's time now: the clock then keeps when each pause began.
    explicit BenchPlatform(const QString& folder, std::function<double()> stamp = {})
        : ports(folder) {
        clock.stamp = std::move(stamp);
        platform.ports = &ports;
        platform.clock = &clock;
        platform.prompter = &prompter;
        platform.programFolder = folder;
    }
    BenchPlatform(const BenchPlatform&) = delete;
    BenchPlatform& operator=(const BenchPlatform&) = delete;

    PosixPortProvider ports;
    CountingClock clock;
    ScriptedPrompter prompter;
    Platform platform;
};

} // namespace kkm::bench
