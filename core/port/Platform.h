#pragma once

#include "Clock.h"
#include "SerialPort.h"
#include "core/ui/Prompter.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace kkm {

// The seams every link and window gets from outside: the ports, the clock, the processing of
// pending window messages, the prompter for questions and dialogs, the program folder and the
// suite's state folder. The programs fill it with the real things; tests with the simulated bench,
// a virtual clock, a scripted prompter and temporary folders.
struct Platform {
    PortProvider* ports = nullptr;
    Clock* clock = nullptr;
    std::function<void()> processEvents = [] {};
    QString programFolder;
    // The suite's own per-user folder, shared by every program whatever folder it runs from (the
    // pending restores of the register's CPU program). Empty: the program folder serves.
    QString stateFolder;
    Prompter* prompter = nullptr;
    // Removes a file of the pending restores (backups, their records, copies set aside): 0, else
    // the errno. Empty: fs::remove(). Tests make a folder refuse (EACCES, EROFS) what it would
    // let go.
    std::function<int(const QString& path)> removeFile;

    std::unique_ptr<SerialPort> createPort() const { return ports->createPort(); }

    // A message box through the prompter; nothing without one.
    void tell(const QString& caption, const QString& text, MessageIcon icon) const {
        if (prompter)
            prompter->tell(caption, text, icon);
    }
    // A Yes/No question through the prompter: true for Yes, false without a prompter.
    bool ask(const QString& caption, const QString& text, MessageIcon icon = MessageIcon::Question,
             DefaultButton defaultButton = DefaultButton::Yes) const {
        return prompter && prompter->ask(caption, text, icon, defaultButton);
    }

    // A long wait keeps the window alive: pending messages are processed at least this often.
    static constexpr uint32_t kEventSliceMs = 100;

    void pumpEvents() const {
        if (processEvents)
            processEvents();
    }

    // Sleeps `ms` on the clock in slices of kEventSliceMs, processing pending window messages
    // between them (not after the last one).
    void pause(int ms) const {
        while (ms > 0) {
            const int step = ms < int(kEventSliceMs) ? ms : int(kEventSliceMs);
            clock->sleep(static_cast<uint32_t>(step));
            ms -= step;
            if (ms > 0)
                pumpEvents();
        }
    }

    // Sleeps until the clock reaches the tick count `deadline` (at once when it has), in the
    // slices of pause(). Waits to deadlines set from one start do not add up the lateness of each
    // wake-up and of the messages processed between them, as a row of pauses does on a busy PC.
    void pauseUntil(uint32_t deadline) const {
        for (int32_t left = remaining(deadline); left > 0;) {
            clock->sleep(static_cast<uint32_t>(std::min(left, int32_t(kEventSliceMs))));
            left = remaining(deadline);
            if (left > 0)
                pumpEvents();
        }
    }

private:
    // Milliseconds to `deadline`, negative once it has passed (across the wrap).
    int32_t remaining(uint32_t deadline) const {
        return static_cast<int32_t>(deadline - clock->tickCount());
    }
};

// Pending window messages between the steps of a loop whose steps are much shorter than a slice
// (blocks of a few milliseconds): processed once a slice has passed on the clock, not after every
// step, so that the window stays alive without costing each step its processing.
class EventSlices {
public:
    explicit EventSlices(const Platform& platform)
        : platform_(platform), last_(platform.clock->tickCount()) {}
    void step() {
        if (ticksSince(last_, platform_.clock->tickCount()) < Platform::kEventSliceMs)
            return;
        platform_.pumpEvents();
        last_ = platform_.clock->tickCount();
    }

private:
    const Platform& platform_;
    uint32_t last_;
};

} // namespace kkm
