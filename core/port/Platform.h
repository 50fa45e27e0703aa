#pragma once

#include "Clock.h"
#include "SerialPort.h"
#include "core/ui/Prompter.h"

#include <QString>

#include <functional>

namespace kkm {

// The seams every link and window gets from outside: the ports, the clock, the processing of
// pending window messages, the prompter for questions and dialogs, and the program folder. The
// programs fill it with the real things; tests with the simulated bench, a virtual clock, a
// scripted prompter and a temporary folder.
struct Platform {
    PortProvider* ports = nullptr;
    Clock* clock = nullptr;
    std::function<void()> processEvents = [] {};
    QString programFolder;
    Prompter* prompter = nullptr;

    std::unique_ptr<SerialPort> createPort() const { return ports->createPort(); }
};

} // namespace kkm
