#include "PromptWakeups.h"

#include <cstdint>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kkm {

namespace {

// The kernel's struct sched_attr (its first version, without the utilisation clamps); the C
// library has no wrapper for the call.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

struct ThreadSettings {
    int holders = 0;
    bool sliceSet = false;
    int slack = -1;
};

thread_local ThreadSettings settings;

bool getAttr(SchedAttr& a) {
#ifdef SYS_sched_getattr
    a = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0;
#else
    (void)a;
    return false;
#endif
}

bool setAttr(const SchedAttr& a) {
#ifdef SYS_sched_setattr
    SchedAttr copy = a;
    copy.size = sizeof copy;
    return syscall(SYS_sched_setattr, 0, &copy, 0) == 0;
#else
    (void)a;
    return false;
#endif
}

} // namespace

PromptWakeups::PromptWakeups() {
    if (settings.holders++ > 0)
        return;
    settings.slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, kSlackNs, 0, 0, 0);
    // Only a thread of the normal class is touched: one that runs in real time, in batches or
    // when idle has been set so on purpose.
    SchedAttr a;
    settings.sliceSet = false;
    if (getAttr(a) && a.policy == SCHED_OTHER) {
        a.runtime = kSliceNs;
        settings.sliceSet = setAttr(a);
    }
}

PromptWakeups::~PromptWakeups() {
    if (settings.holders <= 0 || --settings.holders > 0)
        return;
    if (settings.sliceSet) {
        SchedAttr a;
        // A slice of 0 is the kernel's own again. The nice value may have changed meanwhile; it
        // is kept as it is now.
        if (getAttr(a) && a.policy == SCHED_OTHER) {
            a.runtime = 0;
            setAttr(a);
        }
        settings.sliceSet = false;
    }
    if (settings.slack > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(settings.slack), 0, 0, 0);
}

} // namespace kkm
