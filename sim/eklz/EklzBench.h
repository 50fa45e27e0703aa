#pragma once

#include "SimEklz.h"
#include "core/port/VirtualClock.h"
#include "sim/line/SimLine.h"
#include "sim/line/SimPort.h"

namespace kkm::sim {

// An EKLZ alone on a line of its own, as benchsim --eklz serves it and as the tests meet it: no
// programmer adapter and no register's CPU listen there, so that whatever the EKLZ leaves
// unanswered (a programmer's frame, bytes at another speed) meets silence, as on a real EKLZ.
struct EklzBench {
    EklzBench(EklzArchive archive, int baud, int portNumber = 1)
        : ports(line, portNumber), eklz(line, std::move(archive), baud) {}

    VirtualClock clock;
    SimLine line{clock};
    SimPortProvider ports;
    SimEklz eklz;
};

} // namespace kkm::sim
