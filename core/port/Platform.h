#pragma once

#include "Clock.h"
#include "SerialPort.h"

#include <QString>

#include <functional>

namespace kkm {

// The seams every link and window gets from outside: the ports, the clock, the processing of
// pending window messages and the program folder. The programs fill it with the real things;
// tests with the simulated bench, a virtual clock and a temporary folder.
struct Platform {
    PortProvider* ports = nullptr;
    Clock* clock = nullptr;
    std::function<void()> processEvents = [] {};
    QString programFolder;

    std::unique_ptr<SerialPort> createPort() const { return ports->createPort(); }
};

} // namespace kkm
