// The RAM instrument's test 1 on a board whose every cell reads wrong (each cell stuck at 0Fh with
// data bit 7 stuck high reads 8Fh, which differs from all four patterns): 131072 rows listed while
// the window stays live. Prints wall and CPU time and the peak resident memory, next to the same
// test on a sound board, so that the cost of the list shows on its own. The bench runs in virtual
// time, so the figures are the program's own cost, not the line's. Run with "sound" or "bad"
// for one case alone; `--load N` (and `--beside`) runs it under load, as BenchLoad tells.

#include "bench/BenchLoad.h"
#include "core/mk/MKClassUnit.h"
#include "core/text/IniFile.h"
#include "sim/board52/Board52.h"
#include "sim/rig/BenchRig.h"
#include "station/instruments52/RamInstrUnit.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdio>

using namespace kkm;
using namespace kkm::station;

namespace {

struct Usage {
    double cpuS;
    long maxRssKb;
};

Usage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu =
        u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return {cpu, u.ru_maxrss};
}

struct Result {
    int rows;
    double wallS, cpuS, lineS;
    long rssBeforeKb, rssAfterKb;
};

Result runTest1(bool everyCellBad) {
    QTemporaryDir dir;
    sim::BenchRig rig(sim::Model::Tr52_01);
    rig.startServiceFirmware();
    if (everyCellBad) {
        sim::RamFaults& f = rig.board52()->ramFaults();
        for (int a = 0; a < 0x8000; ++a)
            f.stuckCells[uint16_t(a)] = 0x0F;
        f.stuckBit = 7;
        f.stuckBitHigh = true;
    }
    ScriptedPrompter prompter;
    Platform platform;
    platform.ports = &rig.ports();
    platform.clock = &rig.clock();
    platform.prompter = &prompter;
    platform.programFolder = dir.path();
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    IniFile ini(dir.filePath(QStringLiteral("BoardBench.ini")));
    TMicroController link(platform, MkProgram::BoardBench52TR_01);
    InstrumentContext ctx;
    ctx.platform = &platform;
    ctx.link = &link;
    ctx.ini = &ini;
    ctx.writeKiaToCpu = [] { return false; };
    TRamInstrForm form(ctx, instrumentProfile(InstrModel::Tr52_01));
    form.show();
    QCoreApplication::processEvents();

    const Usage before = usage();
    const double lineStart = rig.clock().now();
    QElapsedTimer wall;
    wall.start();
    form.Test1Button->click();
    // The technician scrolls to the end of the list.
    form.ListView->scrollToBottom();
    QCoreApplication::processEvents();
    const double wallS = wall.elapsed() / 1000.0;
    const Usage after = usage();
    return {form.faults().rowCount(), wallS,
            after.cpuS - before.cpuS, (rig.clock().now() - lineStart) / 1000.0,
            before.maxRssKb,          after.maxRssKb};
}

void print(const char* name, const Result& r) {
    std::printf("%-22s rows %6d  wall %6.2f s  cpu %6.2f s  line %6.1f s  peak RSS %ld -> %ld KB\n",
                name, r.rows, r.wallS, r.cpuS, r.lineS, r.rssBeforeKb, r.rssAfterKb);
    kkm::bench::printLoad();
}

} // namespace

int main(int argc, char** argv) {
    kkm::bench::BenchLoad load(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "sound" or "bad" runs one case alone, so that its peak memory is its own.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only != QLatin1String("bad"))
        print("test 1, sound RAM", runTest1(false));
    if (only != QLatin1String("sound"))
        print("test 1, every cell bad", runTest1(true));
    return 0;
}
