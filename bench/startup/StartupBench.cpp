// How long each of the suite's programs takes from its start until its first window has painted
// itself, offscreen (QT_QPA_PLATFORM=offscreen unless the environment names a platform). Each
// program runs from the program folder with the first-paint probe loaded into it, which ends it
// once the window is there; the figure is the wall time from the start of the process to the
// probe's word, the median and the slowest of `--runs N` starts (10 unless told). `--strace`
// also counts, in one start more under strace, the access() calls the program makes up to that
// point (most of them are existence checks of files). `--folder DIR` names another program
// folder; names on the command line measure those programs alone. `--load N` (and `--beside`)
// measures under load, as BenchLoad tells.
#include "bench/BenchLoad.h"
#include "bench/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kkm::bench;

namespace {

const char* const kPrograms[] = {
    "BoardBenchQ47",   "BoardBench52TR",   "BoardBench52TR_01",   "PresetTool52TR_01",
    "PresetTool52TR",  "FiscalViewQ47",    "FiscalView52TR_01",   "FiscalView52TR",
    "FirmwareDeskQ47", "FirmwareDesk52TR", "FirmwareDesk52TR_01", "StationNo52TR_01",
    "TapeProbe",
};

constexpr int kTimeoutMs = 20000;

struct Start {
    bool painted = false;
    double ms = 0;
};

// One start of `program` (with `prefix` before it, as for strace); the wall time until the probe
// has reported the first paint.
Start startOnce(const std::string& folder, const std::string& program,
                const std::vector<std::string>& prefix) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("KKM_FIRST_PAINT_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("LD_PRELOAD", KKM_FIRST_PAINT_PROBE, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<std::string> words = prefix;
        words.push_back(folder + "/" + program);
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    Start start;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[16] = {};
    if (pid > 0 && poll(&p, 1, kTimeoutMs) == 1 && read(fds[0], buffer, sizeof buffer) > 0) {
        start.painted = std::strncmp(buffer, "painted", 7) == 0;
        start.ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
    }
    close(fds[0]);
    if (pid > 0) {
        if (!start.painted)
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return start;
}

// The access() calls of one start, from strace's summary; -1 when strace did not give it.
long accessCalls(const std::string& folder, const std::string& program) {
    char name[] = "/tmp/kkm-startup-strace-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return -1;
    close(fd);
    startOnce(folder, program, {"strace", "-f", "-qq", "-c", "-e", "trace=access", "-o", name});
    long calls = -1;
    std::ifstream summary(name);
    for (std::string line; std::getline(summary, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (!w.empty() && w.back() == "access" && w.size() >= 5)
            calls = std::atol(w[3].c_str());
    }
    unlink(name);
    return calls;
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    std::string folder = KKM_PROGRAM_FOLDER;
    int runs = 10;
    bool strace = false;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--strace") == 0)
            strace = true;
        else
            programs.emplace_back(argv[i]);
    }
    if (programs.empty())
        programs.assign(std::begin(kPrograms), std::end(kPrograms));

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("start until the first window has painted, %d starts each, platform %s\n", runs,
                platform ? platform : "offscreen");
    printLoad();
    int failed = 0;
    for (const std::string& program : programs) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const Start s = startOnce(folder, program, {});
            if (s.painted)
                ms.push_back(s.ms);
        }
        if (ms.size() != static_cast<size_t>(runs)) {
            std::printf("  %-20s painted in %zu of %d starts\n", program.c_str(), ms.size(), runs);
            ++failed;
            continue;
        }
        std::printf("  %-20s median %6.1f ms, slowest %6.1f ms", program.c_str(),
                    percentile(ms, 0.5), percentile(ms, 1.0));
        if (strace)
            std::printf(", access() calls %ld", accessCalls(folder, program));
        std::printf("\n");
        std::fflush(stdout);
    }
    printLoad();
    return failed == 0 ? 0 : 1;
}
