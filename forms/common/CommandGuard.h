#pragma once

#include <functional>

namespace kkm {

// A window's busy guard: one command at a time, and a close asked for while a command uses the
// link kept until the command has ended.
class CommandGuard {
public:
    bool busy() const { return busy_; }

    // When set, called with false before each command and with true after it.
    std::function<void(bool enabled)> enableCommands;

    // Runs `command` unless one runs already; afterwards `closeNow` when a close was kept.
    void run(const std::function<void()>& command, const std::function<void()>& closeNow) {
        if (busy_)
            return;
        busy_ = true;
        if (enableCommands)
            enableCommands(false);
        command();
        if (enableCommands)
            enableCommands(true);
        busy_ = false;
        if (closePending_) {
            closePending_ = false;
            closeNow();
        }
    }

    // True while a command runs: the close is kept for the command's end.
    bool keepClose() {
        if (busy_)
            closePending_ = true;
        return busy_;
    }

private:
    bool busy_ = false;
    bool closePending_ = false;
};

} // namespace kkm
