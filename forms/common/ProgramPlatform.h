#pragma once

#include "QtPrompter.h"
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"

namespace kkm {

// The seams of a program on the bench PC: the ports of the program's own folder (the executable's
// folder), the machine's clock, Qt's boxes and dialogs, and Qt's processing of pending window
// messages. Made after the QApplication.
class ProgramPlatform {
public:
    ProgramPlatform();
    ~ProgramPlatform();
    ProgramPlatform(const ProgramPlatform&) = delete;
    ProgramPlatform& operator=(const ProgramPlatform&) = delete;

    const Platform& platform() const { return platform_; }
    QtPrompter& prompter() { return prompter_; }

private:
    QString folder_;
    PosixPortProvider ports_;
    RealClock clock_;
    QtPrompter prompter_;
    Platform platform_;
};

} // namespace kkm
