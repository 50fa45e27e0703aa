// A thread that waits for its port's bytes wakes promptly while the port is open (timer slack of
// a microsecond, and a short scheduler slice where the kernel grants one), and has its own
// settings back once the port is closed. These also run as a user without root rights.
#include "core/port/PromptWakeups.h"
#include "core/port/PosixSerialPort.h"
#include "sim/pty/Pty.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kkm;

namespace {

struct Settings {
    int slack = -1;
    uint32_t policy = 0;
    uint64_t slice = 0; // the kernel reports a fair-class thread's slice in sched_runtime
    bool operator==(const Settings&) const = default;
};

Settings settingsNow() {
    struct {
        uint32_t size, policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
    } a{};
    Settings s;
    s.slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0) {
        s.policy = a.policy;
        s.slice = a.runtime;
    }
    return s;
}

// Runs `f` on a thread of its own, so that the test's thread keeps its settings whatever fails.
template <class F> void onOwnThread(F f) {
    std::thread t(f);
    t.join();
}

} // namespace

TEST(PromptWakeups, APortsThreadWakesPromptlyWhileItIsOpenAndHasItsOwnSettingsBack) {
    QTemporaryDir dir;
    sim::PtyMaster pty;
    ASSERT_TRUE(pty.isOpen() && pty.linkAs(dir.path(), 2));
    onOwnThread([&] {
        const Settings before = settingsNow();
        PosixSerialPort port(dir.path());
        ASSERT_TRUE(port.open(2)) << port.errorText().toStdString();
        const Settings open = settingsNow();
        EXPECT_EQ(open.slack, static_cast<int>(PromptWakeups::kSlackNs));
        EXPECT_EQ(open.policy, before.policy);
        const bool granted = open.slice == PromptWakeups::kSliceNs;
        if (!granted) {
            EXPECT_EQ(open.slice, before.slice) << "a slice the kernel did not grant as asked";
        }
        {
            // Another holder on the same thread keeps the settings past the port's close.
            PromptWakeups other;
            port.close();
            EXPECT_EQ(settingsNow(), open);
        }
        EXPECT_EQ(settingsNow(), before);
        // Opened again, and closed by the port's end.
        ASSERT_TRUE(port.open(2));
        EXPECT_EQ(settingsNow(), open);
    });
}

TEST(PromptWakeups, AThreadSetToRunInBatchesKeepsItsClass) {
    onOwnThread([] {
        const sched_param none{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &none), 0);
        const Settings before = settingsNow();
        {
            PromptWakeups prompt;
            const Settings held = settingsNow();
            EXPECT_EQ(held.policy, static_cast<uint32_t>(SCHED_BATCH));
            EXPECT_EQ(held.slice, before.slice);
            EXPECT_EQ(held.slack, static_cast<int>(PromptWakeups::kSlackNs));
        }
        EXPECT_EQ(settingsNow(), before);
    });
}
