#pragma once

#include <functional>

namespace kkm {

// A window's busy guard: one command at a time; while it runs the window's commands are disabled
// and the window shows that it is working, and a close asked for meanwhile is kept until the
// command has ended, the window saying so, and then done. The guard switches the window's
// commands off and on itself, on every way out of a command, so that no command can leave the
// window dead.
class CommandGuard {
public:
    // What a command does to the window's commands while it runs.
    enum class Controls {
        Disabled, // off as it starts, on again as it ends
        Kept,     // left as they are (a modal dialog opened as a command)
    };

    bool busy() const { return busy_; }
    bool closePending() const { return closePending_; }

    // When set, called with false as a command starts and with true when it has ended (or once
    // its work is done), for the commands that disable them.
    std::function<void(bool enabled)> enableCommands;
    // When set, called with true as a command starts and with false when it has ended.
    std::function<void(bool working)> showWorking;
    // When set, called with true when a close is kept and with false when it is done.
    std::function<void(bool pending)> showClosePending;
    // How a kept close is done once the command has ended.
    std::function<void()> closeNow;

    // One running command, from its making to its going: begun unless another runs already, and
    // ended however the command leaves (a return anywhere, an exception).
    class Command {
    public:
        explicit Command(CommandGuard& guard, Controls controls = Controls::Disabled)
            : guard_(guard), started_(guard.begin(controls)) {}
        ~Command() {
            if (started_)
                guard_.end();
        }
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

        // False when another command runs: this one must do nothing.
        explicit operator bool() const { return started_; }

    private:
        CommandGuard& guard_;
        const bool started_;
    };

    // Runs `command` unless one runs already (false then, nothing done).
    bool run(const std::function<void()>& command, Controls controls = Controls::Disabled) {
        return run(command, {}, controls);
    }
    // The same, and `after` once the command has left, however it left, before the window's
    // commands come back (a link closed there stays closed between commands).
    bool run(const std::function<void()>& command, const std::function<void()>& after,
             Controls controls = Controls::Disabled) {
        const Command running(*this, controls);
        if (!running)
            return false;
        const Finally done{after};
        command();
        return true;
    }

    // The running command's work is over and only its result is left to show: the window's
    // commands are enabled again now, under the box that tells it. The command still runs until
    // it ends: a second one is still refused and a close still kept.
    void workDone() {
        if (!busy_ || !disabled_)
            return;
        disabled_ = false;
        if (enableCommands)
            enableCommands(true);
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
    struct Finally {
        const std::function<void()>& run;
        ~Finally() {
            if (run)
                run();
        }
    };

    bool begin(Controls controls) {
        if (busy_)
            return false;
        busy_ = true;
        disabled_ = controls == Controls::Disabled;
        if (disabled_ && enableCommands)
            enableCommands(false);
        if (showWorking)
            showWorking(true);
        return true;
    }
    void end() {
        workDone();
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

    bool busy_ = false;
    bool closePending_ = false;
    bool disabled_ = false;
};

} // namespace kkm
