// benchsim: one simulated register bench served on a pseudo-terminal, for trying the programs
// without hardware.
#include "sim/bench/StateFiles.h"
#include "sim/benchsim/BenchClaims.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/benchsim/KeptState.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/benchsim/ServeBench.h"
#include "sim/board52/Board52.h"
#include "sim/eklz/EklzBenchsim.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <optional>

using namespace kkm::sim;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An EKLZ alone on the port has options of its own.
    if (app.arguments().contains(QStringLiteral("--eklz")))
        return runEklzBench(app.arguments());
    BenchOptions options;
    QString error;
    if (!parseBenchOptions(app.arguments(), options, error)) {
        say(stderr, QStringLiteral("benchsim: %1\n\n%2").arg(error, benchUsage()));
        return 1;
    }
    if (options.help) {
        say(stdout, benchUsage());
        return 0;
    }
    if (!options.images.isEmpty()) {
        if (!writeFixtureImages(options.images, &error)) {
            tell(error);
            return 1;
        }
        say(stdout, QStringLiteral("benchsim: images written to %1\n").arg(options.images));
        return 0;
    }
    // The port and the state folder are this bench's before it reads or writes anything there.
    BenchClaims claims;
    if (!claims.take(options.folder, options.port, options.state, error)) {
        tell(error);
        return 1;
    }
    BenchRig rig(options.model, options.port);
    rig.line().keepLog(false);
    const bool fresh =
        options.state.isEmpty() ||
        !QFile::exists(QDir(options.state).filePath(QStringLiteral("cpu-flash.bin")));
    // What was not believed, and why a file was not taken.
    QStringList notes;
    const bool loaded = options.state.isEmpty() || rig.loadState(options.state, &notes);
    for (const QString& note : notes)
        tell(note);
    if (!loaded) {
        tell(QStringLiteral("cannot read the state in %1").arg(options.state));
        return 1;
    }
    for (const QString& fault : options.faults) {
        if (!applyFault(rig, fault, error)) {
            tell(error);
            return 1;
        }
    }
    if (options.station >= 0 && !applyStation(rig, options.station, error)) {
        tell(error);
        return 1;
    }
    // The external flash as --flash says, before the CPU runs.
    if (!options.flash.isEmpty())
        startingFlash(rig, options.flash, options.program);
    // A fresh bench has the service firmware (or what --cpu says) in its CPU and its clock chip
    // set to the time of day; a kept one runs what its flash holds unless --cpu says otherwise.
    if (fresh) {
        if (Board52* board = rig.board52()) {
            const QDateTime t = QDateTime::currentDateTime();
            board->clockChip().setTime(t.date().year(), t.date().month(), t.date().day(),
                                       t.time().hour(), t.time().minute(), t.time().second());
        }
        if (Q47Board* board = rig.q47Board()) {
            const QDateTime t = QDateTime::currentDateTime();
            board->rtc.setDateTime(t.date().year(), t.date().month(), t.date().day(),
                                   t.time().hour(), t.time().minute(), t.time().second());
        }
        rig.startCpu(startingCpuImage(
            options.model, options.cpu.isEmpty() ? QStringLiteral("service") : options.cpu,
            options.program));
    } else
        rig.startCpu(options.cpu.isEmpty()
                         ? rig.cpu().flash
                         : startingCpuImage(options.model, options.cpu, options.program));

    std::optional<KeptState> kept;
    if (!options.state.isEmpty())
        kept.emplace(rig, options.state, tell);
    return serveBench(rig.line(), options.folder, options.port, kept ? &*kept : nullptr,
                      options.state, QStringLiteral("%1 bench").arg(modelName(options.model)));
}
