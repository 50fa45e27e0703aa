// What a disk busy with another process's writes does to a served bench that keeps its state: the
// settings utility of model 52TR-01 writes the register's settings against a benchsim process,
// with and without --state, while a child process writes a file and syncs it to the disk in a
// loop, as `dd ... conv=fsync` does.
//
//   bench_benchsim_state [runs per case, default 2] [--bytes N] [--full] [--benchsim PATH]
//                        [--load N [--beside]]
//
// By default the write is the settings write's chip part: N bytes (default 64) written into the
// journal chip through the service firmware, one frame each with its status and the chip's write
// cycle, as the utility writes them, then read back. With --full it is the whole settings write
// (the service firmware swapped in, every setting, the register's program written back: over two
// minutes a run). For each case it prints how many writes succeeded, their wall time against the
// same write with an idle disk and no state, and what the bench said about its disk. --benchsim
// measures another build of benchsim (an older one, to compare).
#include "bench/BenchLoad.h"
#include "bench/BenchPlatform.h"
#include "preset/main/SettingsExchange.h"
#include "preset/main/SettingsMap.h"
#include "sim/fixtures/FixtureImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kkm;
using namespace kkm::preset;

namespace {

constexpr int kPort = 4;

// A child that writes 16 MB into `path` and syncs it, again and again, until it is stopped (or
// this process ends).
class DiskWriter {
public:
    explicit DiskWriter(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        // Made before the fork: the child allocates nothing.
        const std::vector<char> block(1 << 20, 'x');
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ != 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        for (;;) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                _exit(1);
            for (int i = 0; i < 16; ++i) {
                if (::write(fd, block.data(), block.size()) < 0)
                    _exit(1);
            }
            fsync(fd);
            ::close(fd);
        }
    }
    ~DiskWriter() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The utility's status line, on stderr with `verbose`.
struct StatusView : PresetView {
    bool verbose = false;
    void setStatus(const QString& text) override {
        if (verbose && !text.isEmpty())
            std::fprintf(stderr, "  %s\n", qPrintable(text));
    }
};

struct Run {
    bool done = false;
    QString told; // why it failed
    double wallS = 0;
    QStringList benchSaid; // benchsim's lines about its state
};

// The chip part of the settings write: `count` bytes from 0100h, then read back.
bool writeJournal(bench::BenchPlatform& p, int count, QString& why) {
    TMicroController link(p.platform, MkProgram::PresetTool52TR_01);
    link.PortNumber = kPort;
    link.BaudRate = 9600;
    if (!link.Open()) {
        why = QStringLiteral("the port did not open");
        return false;
    }
    QByteArray data(count, '\0');
    for (int i = 0; i < count; ++i)
        data[i] = char(0x5A ^ i);
    constexpr uint16_t kFrom = 0x100;
    bool acked = false;
    bool ok = link.I2cWriteBytes(kFrom, data, count, acked) && acked;
    if (!ok)
        why = QStringLiteral("Нет связи с прошивкой КИА (a write)");
    QByteArray back;
    for (int at = 0; ok && at < count; at += 64) {
        QByteArray block;
        ok = link.I2cRead64(uint16_t(kFrom + at), block, acked) && acked;
        back += block;
    }
    if (ok && back.left(count) != data) {
        why = QStringLiteral("the chip reads back otherwise");
        ok = false;
    } else if (!ok && why.isEmpty()) {
        why = QStringLiteral("Нет связи с прошивкой КИА (the read-back)");
    }
    link.Close();
    return ok;
}

// The whole settings write, as the utility's command makes it.
bool writeSettings(bench::BenchPlatform& p, const QString& folder, QString& why) {
    const PresetProfile& profile = presetProfile(PresetModel::Tr52_01);
    IniFile ini(QDir(folder).filePath(profile.iniFile));
    ini.WriteInteger(kIniSection, kIniPort, kPort);
    TMicroController link(p.platform, profile.program);
    StatusView view;
    view.verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
    SettingsExchange exchange(profile, p.platform, link, ini, view);
    TKkmSettings s = startSettings(profile);
    s.StationNo = 12;
    s.LimitSum = 2500.75;
    if (exchange.WriteSettings(s) == SettingsExchange::Result::Done)
        return true;
    const QStringList told = p.prompter.told();
    why = told.isEmpty() ? QStringLiteral("cancelled")
                         : told.last().section(QStringLiteral("\r\n"), 0, 0);
    return false;
}

// One write against a fresh benchsim of its own in `work`; `bytes` 0: the whole settings write.
Run writeOnce(const QString& benchsim, const QString& work, bool keepState, int bytes) {
    Run run;
    const QString folder = QDir(work).filePath(QStringLiteral("program"));
    const QString state = QDir(work).filePath(QStringLiteral("state"));
    QDir(folder).removeRecursively();
    QDir(state).removeRecursively();
    QDir().mkpath(folder);
    if (!sim::writeFixtureImages(folder, &run.told))
        return run;

    QProcess bench;
    QStringList args{"--model", "52TR-01", "--port", QString::number(kPort), "--folder", folder};
    if (bytes == 0)
        args << "--cpu"
             << "register";
    if (keepState)
        args << "--state" << state;
    bench.start(benchsim, args);
    if (!bench.waitForStarted(10000) || !bench.waitForReadyRead(10000)) {
        run.told = QStringLiteral("benchsim did not start");
        return run;
    }
    bench::BenchPlatform p(folder);
    const auto start = std::chrono::steady_clock::now();
    run.done = bytes > 0 ? writeJournal(p, bytes, run.told) : writeSettings(p, folder, run.told);
    run.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bench.terminate();
    if (!bench.waitForFinished(60000))
        bench.kill();
    for (const QString& line : QString::fromLocal8Bit(bench.readAllStandardError()).split('\n')) {
        if (!line.trimmed().isEmpty())
            run.benchSaid << line.trimmed();
    }
    return run;
}

QString fileSystemOf(const QString& path) {
    struct statfs fs {};
    if (statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return QStringLiteral("?");
    switch (fs.f_type) {
    case 0xEF53:
        return QStringLiteral("ext2/3/4");
    case 0x01021994:
        return QStringLiteral("tmpfs (the syncs cost nothing: measure on a disk)");
    case 0x58465342:
        return QStringLiteral("xfs");
    case 0x9123683E:
        return QStringLiteral("btrfs");
    default:
        return QStringLiteral("type %1").arg(qulonglong(fs.f_type), 0, 16);
    }
}

} // namespace

int main(int argc, char** argv) {
    kkm::bench::BenchLoad load(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 2;
    int bytes = 64;
    QString benchsim = QStringLiteral(BENCHSIM_PATH);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0)
            bytes = 0;
        else if (std::strcmp(argv[i], "--benchsim") == 0 && i + 1 < argc)
            benchsim = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc)
            bytes = std::max(1, atoi(argv[++i]));
        else
            runs = std::max(1, atoi(argv[i]));
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("%s, %d run(s) a case, %s; state and disk writer on %s (%s)\n",
                bytes > 0 ? qPrintable(QStringLiteral("%1 journal-chip bytes").arg(bytes))
                          : "the whole settings write",
                runs, qPrintable(benchsim), qPrintable(work.path()),
                qPrintable(fileSystemOf(work.path())));
    QCoreApplication app(argc, argv);

    struct Case {
        const char* name;
        bool diskBusy;
        bool keepState;
    } cases[] = {
        {"idle disk, no --state", false, false},
        {"idle disk, --state", false, true},
        {"busy disk, no --state", true, false},
        {"busy disk, --state", true, true},
    };
    double reference = 0;
    for (const Case& c : cases) {
        std::vector<double> walls;
        int done = 0;
        QStringList said;
        for (int i = 0; i < runs; ++i) {
            std::optional<DiskWriter> writer;
            if (c.diskBusy) {
                writer.emplace(QDir(work.path()).filePath(QStringLiteral("load.bin")));
                // The writer's first sync under way.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            const Run run = writeOnce(benchsim, work.path(), c.keepState, bytes);
            writer.reset();
            walls.push_back(run.wallS);
            done += run.done ? 1 : 0;
            if (!run.done)
                said << QStringLiteral("failed: %1").arg(run.told);
            said << run.benchSaid;
        }
        const double median = kkm::bench::percentile(walls, 0.5);
        if (reference == 0)
            reference = median;
        std::printf("%-22s %d of %d written, median %.1f s (%.2f x the idle disk's without "
                    "--state), longest %.1f s\n",
                    c.name, done, runs, median, reference > 0 ? median / reference : 0.0,
                    kkm::bench::percentile(walls, 1.0));
        said.removeDuplicates();
        for (const QString& line : said)
            std::printf("    %s\n", qPrintable(line));
    }
    kkm::bench::printLoad();
    return 0;
}
