#pragma once

// What the measurements share: the CPU time spent and a real clock that counts the sleeps.
#include "core/port/Clock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <ctime>

namespace kkm::bench {

// CPU seconds so far, of the process unless `which` names another clock.
inline double cpuSeconds(clockid_t which = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(which, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The real clock, counting what the program sleeps.
class CountingClock : public RealClock {
public:
    double sleptMs = 0;
    void sleep(uint32_t ms) override {
        sleptMs += ms;
        RealClock::sleep(ms);
    }
};

// Starts benchsim with `args` (which name --port 1 and --folder `folder`) and waits up to 5 s for
// its port link <folder>/ports/com1. False, with a message, when it does not come up.
inline bool startBenchsim(QProcess& bench, const QString& program, const QString& folder,
                          const QStringList& args) {
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(program, args);
    const QString link = QDir(folder).filePath(QStringLiteral("ports/com1"));
    for (int i = 0; i < 100 && !QFile::exists(link); ++i)
        QThread::msleep(50);
    if (!QFile::exists(link)) {
        std::fprintf(stderr, "benchsim did not come up\n");
        return false;
    }
    return true;
}

} // namespace kkm::bench
