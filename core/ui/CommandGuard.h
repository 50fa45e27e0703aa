#pragma once

#include <functional>

namespace kkm {

// A window's busy guard: one command at a time; while it runs the window's commands are disabled
// and the window shows that it is working, and a close asked for meanwhile is kept until the
// command has ended, the window saying so, and then done.
class CommandGuard {
public:
    bool busy() const { return busy_; }
    bool closePending() const { return closePending_; }

    // When set, called with false before each command and with true after it.
    std::function<void(bool enabled)> enableCommands;
    // When set, called with true as a command starts and with false when it has ended.
    std::function<void(bool working)> showWorking;
    // When set, called with true when a close is kept and with false when it is done.
    std::function<void(bool pending)> showClosePending;
    // How a kept close is done once the command has ended.
    std::function<void()> closeNow;

    // Runs `command` unless one runs already (false then, nothing done).
    bool run(const std::function<void()>& command) {
        if (!begin())
            return false;
        command();
        end();
        return true;
    }
    bool run(const std::function<void()>& command, const std::function<void()>& close) {
        closeNow = close;
        return run(command);
    }

    // The two halves of run, for commands that tell their start and end themselves.
    bool begin() {
        if (busy_)
            return false;
        busy_ = true;
        if (enableCommands)
            enableCommands(false);
        if (showWorking)
            showWorking(true);
        return true;
    }
    void end() {
        if (!busy_)
            return;
        if (enableCommands)
            enableCommands(true);
        if (showWorking)
            showWorking(false);
        busy_ = false;
        if (closePending_) {
            closePending_ = false;
            if (showClosePending)
                showClosePending(false);
            if (closeNow)
                closeNow();
        }
    }

    // True while a command runs: the close is kept for the command's end.
    bool keepClose() {
        if (busy_ && !closePending_) {
            closePending_ = true;
            if (showClosePending)
                showClosePending(true);
        }
        return busy_;
    }

private:
    bool busy_ = false;
    bool closePending_ = false;
};

} // namespace kkm
