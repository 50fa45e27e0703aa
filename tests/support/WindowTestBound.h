#pragma once

// The bound of a window test: a command that never ends (a loop that waits for a close the window
// keeps but never honours, a reply the bench never sends) fails the test and ends the test program
// at once, in place of running on until the test runner gives up minutes later.
#include "core/port/Clock.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kkm::testing {

class WindowTestBound {
public:
    // Several times the longest window test (a station's run with its loads: under three minutes
    // of bench time, some ten thousand rounds); a loop that never ends reaches it within seconds.
    static constexpr uint32_t kBenchMs = 10 * 60 * 1000;
    static constexpr int kRounds = 100000;

    // Called at every round of window messages the program runs, with the test's clock; the
    // bench time counts from the first round.
    void check(Clock& clock) {
        if (rounds_++ == 0)
            start_ = clock.tickCount();
        const uint32_t spent = ticksSince(start_, clock.tickCount());
        if (spent <= kBenchMs && rounds_ <= kRounds)
            return;
        // The failure is told and the program ends here: the command cannot be unwound, and a
        // fatal error would first wait for the debugger's stack dump of the test runner.
        const QByteArray text =
            QStringLiteral("still running after %1 ms of bench time and %2 rounds of window "
                           "messages: a command that never ends (a kept close never honoured, "
                           "a reply never sent)")
                .arg(spent)
                .arg(rounds_)
                .toLocal8Bit();
        QTest::qFail(text.constData(), __FILE__, __LINE__);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }

private:
    uint32_t start_ = 0;
    int rounds_ = 0;
};

} // namespace kkm::testing
