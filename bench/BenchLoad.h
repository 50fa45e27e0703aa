#pragma once

// The load a figure is taken under. "--load N" starts N busy loops before anything is measured,
// each a process in a session of its own, as jobs started from another terminal are (the
// scheduler's autogroups keep such a session apart from the bench's); "--beside" keeps them in
// the bench's own session, as jobs started from the same terminal would be. Every figure is
// printed with the load it was taken under and /proc/loadavg.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kkm::bench {

class BenchLoad {
public:
    // Takes "--load N" and "--beside" out of the arguments (the others keep their order) and
    // starts the loops. Made first thing in main(), before any thread: each loop is a fork.
    BenchLoad(int& argc, char** argv) {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
                loops_ = std::max(0, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--beside") == 0)
                beside_ = true;
            else
                argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
        const pid_t parent = getpid();
        for (int i = 0; i < loops_; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // A loop outlives no bench, also one that crashes.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                if (!beside_)
                    setsid();
                volatile unsigned long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
        current() = this;
    }
    ~BenchLoad() {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
        if (current() == this)
            current() = nullptr;
    }
    BenchLoad(const BenchLoad&) = delete;
    BenchLoad& operator=(const BenchLoad&) = delete;

    // The load of this run, in one line.
    std::string text() const {
        char what[160];
        if (pids_.empty())
            std::snprintf(what, sizeof what, "no busy loops");
        else
            std::snprintf(
                what, sizeof what, "%zu busy loop%s %s", pids_.size(), pids_.size() == 1 ? "" : "s",
                beside_ ? "beside the bench (in its session)" : "in sessions of their own");
        std::string line = what;
        char avg[128] = "?";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(avg, sizeof avg, f))
                std::strcpy(avg, "?");
            std::fclose(f);
        }
        avg[std::strcspn(avg, "\n")] = '\0';
        return line + ", loadavg " + avg;
    }

    static BenchLoad*& current() {
        static BenchLoad* load = nullptr;
        return load;
    }

private:
    int loops_ = 0;
    bool beside_ = false;
    std::vector<pid_t> pids_;
};

// The line that goes with each figure: the load it was taken under.
inline void printLoad(const char* indent = "    ") {
    if (const BenchLoad* load = BenchLoad::current())
        std::printf("%sload: %s\n", indent, load->text().c_str());
    std::fflush(stdout);
}

} // namespace kkm::bench
