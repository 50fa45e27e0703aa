#pragma once

namespace kkm {

// For a thread whose waits must end when their byte comes, also while the machine is busy with
// other work: while an object lives, the scheduler runs the thread in short slices (a fair-class
// thread asks for a 100 µs slice, which Linux 6.12 and later grant a normal user), so that on
// waking it takes the processor from a thread that has run its turn at once instead of at the
// end of that thread's slice, and its timers are kept to the microsecond instead of the default
// slack of 50 µs. Where the kernel does not offer a setting, the thread keeps its own without a
// word. The kernel's own slice and the thread's own slack come back when the last object of the
// thread goes.
class PromptWakeups {
public:
    PromptWakeups();
    ~PromptWakeups();
    PromptWakeups(const PromptWakeups&) = delete;
    PromptWakeups& operator=(const PromptWakeups&) = delete;

    // The slice asked for.
    static constexpr unsigned long long kSliceNs = 100'000;
    // The timer slack asked for.
    static constexpr unsigned long kSlackNs = 1'000;
};

} // namespace kkm
