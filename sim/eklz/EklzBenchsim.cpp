/*
 * Runs benchsim's --eklz mode. It parses the arguments, claims the port and the state folder, and
 * takes the archive from DIR/eklz.json or from a named scenario. It then serves a SimEklz on a
 * line of its own through serveBench. A change to the archive sets a flag, and the KeptState
 * writer turns that flag into one JSON write, so the file is rewritten only after a change. The
 * claims are taken before any file is read, and the faults and callbacks are installed before
 * serveBench takes control.
 */
#include "EklzBenchsim.h"

#include "EklzBench.h"
#include "EklzOptions.h"
#include "sim/benchsim/BenchClaims.h"
#include "sim/benchsim/KeptState.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/benchsim/ServeBench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace kkm::sim {

namespace {

// A port of 0 means "not given"; parse insists on a port and a folder. kind and scenario matter
// only when no state file exists.
struct EklzBenchOptions {
    int baud = 9600;
    int port = 0;
    int kind = 1;
    QString folder;
    QString state;
    QString scenario = QStringLiteral("activated");
    std::vector<EklzFault> faults;
    bool baudMismatch = false;
    bool help = false;
};

// Scanning starts at 1 to skip the program name. A repeated option overwrites the earlier value,
// except --eklz-fault, which accumulates.
bool parse(const QStringList& args, EklzBenchOptions& o, QString& error) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        QString v;
        // Advances i past the consumed value so the loop does not read it as an option; a missing
        // value fails with an error.
        const auto value = [&]() {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            v = args[++i];
            return true;
        };
        bool ok = true;
        // The mode switch itself has already been acted on, so it is skipped.
        if (a == QLatin1String("--eklz")) {
            continue;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Returns at once, so later arguments and the required-option check are not examined.
            o.help = true;
            return true;
        } else if (a == QLatin1String("--baud")) {
            if (!value())
                return false;
            o.baud = v.toInt(&ok);
            // A non-numeric value fails through ok as well as through the list of allowed speeds.
            if (!ok || (o.baud != 2400 && o.baud != 4800 && o.baud != 9600 && o.baud != 19200)) {
                error = QStringLiteral("--baud must be 2400, 4800, 9600 or 19200");
                return false;
            }
        } else if (a == QLatin1String("--port")) {
            if (!value())
                return false;
            o.port = v.toInt(&ok);
            if (!ok || o.port < 1 || o.port > 99) {
                error = QStringLiteral("port must be 1..99");
                return false;
            }
        } else if (a == QLatin1String("--folder")) {
            if (!value())
                return false;
            o.folder = v;
        } else if (a == QLatin1String("--state")) {
            if (!value())
                return false;
            o.state = v;
        } else if (a == QLatin1String("--eklz-kind")) {
            if (!value())
                return false;
            o.kind = v.toInt(&ok);
            if (!ok || (o.kind != 1 && o.kind != 2)) {
                error = QStringLiteral("--eklz-kind must be 1 or 2");
                return false;
            }
        } else if (a == QLatin1String("--eklz-scenario")) {
            if (!value())
                return false;
            o.scenario = v;
        } else if (a == QLatin1String("--eklz-fault")) {
            if (!value())
                return false;
            // On failure parse returns the message that parseEklzFault left in error.
            const auto f = parseEklzFault(v, &error);
            if (!f)
                return false;
            o.faults.push_back(*f);
        } else if (a == QLatin1String("--fault")) {
            if (!value())
                return false;
            // baud-mismatch is the only bench fault this mode takes.
            if (v != QLatin1String("baud-mismatch")) {
                error = QStringLiteral("--fault of the EKLZ bench: baud-mismatch");
                return false;
            }
            o.baudMismatch = true;
        } else {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // Checked after the loop because the options may come in any order.
    if (o.port == 0 || o.folder.isEmpty()) {
        error = QStringLiteral("--port and --folder are required");
        return false;
    }
    return true;
}

} // namespace

// The scenario list is filled in at run time from eklzScenarioNames().
QString eklzBenchUsage() {
    return QStringLiteral(
               "Usage: benchsim --eklz [--baud B] --port N --folder DIR [--state DIR]\n"
               "                [--eklz-kind 1|2] [--eklz-scenario NAME] [--eklz-fault F]...\n"
               "                [--fault baud-mismatch]\n"
               "\n"
               "Serves a simulated EKLZ on a pseudo-terminal linked as DIR/ports/comN, at real\n"
               "line time, until SIGTERM or SIGINT; then removes the link.\n"
               "A port or a state folder that another bench or a run.sh holds is refused.\n"
               "\n"
               "  --baud B           the EKLZ's speed: 2400, 4800, 9600 (default) or 19200\n"
               "  --port N           COM port number 1..99 of the link\n"
               "  --folder DIR       program folder that gets ports/comN\n"
               "  --state DIR        keeps the EKLZ's archive in DIR/eklz.json between runs\n"
               "                     (written after every change and on exit)\n"
               "  --eklz-kind K      archive layout of a new archive: 1 (default) or 2\n"
               "  --eklz-scenario S  a new archive: %1\n"
               "                     (default activated; ignored when the state folder holds one)\n"
               "  --eklz-fault F     cmd=HH,kind=silence|nak|ackonly|refuse|badcheck|short|late|\n"
               "                     stuck[,at=N][,count=N (0 for ever)][,code=N][,delay=MS]\n"
               "                     [,missing=N]  (repeatable)\n"
               "  --fault baud-mismatch\n"
               "                     the EKLZ's side of the line runs at another speed than the\n"
               "                     program's port: every byte garbles, both ways\n"
               "  --help             this text\n")
        .arg(eklzScenarioNames().join(QStringLiteral(", ")));
}

int runEklzBench(const QStringList& args) {
    EklzBenchOptions o;
    QString error;
    // A bad argument prints the error and the usage to stderr and exits 1, while --help prints the
    // usage to stdout and exits 0.
    if (!parse(args, o, error)) {
        say(stderr, QStringLiteral("benchsim: %1\n\n%2").arg(error, eklzBenchUsage()));
        return 1;
    }
    if (o.help) {
        say(stdout, eklzBenchUsage());
        return 0;
    }
    // The port and the state folder are this bench's before it reads or writes anything there.
    BenchClaims claims;
    // claims lives until runEklzBench returns, which covers the whole serveBench run.
    if (!claims.take(o.folder, o.port, o.state, error)) {
        tell(error);
        return 1;
    }
    // stateFile stays empty without --state, which turns off both loading and keeping.
    const QString stateFile =
        o.state.isEmpty() ? QString() : QDir(o.state).filePath(QStringLiteral("eklz.json"));
    std::optional<EklzArchive> archive;
    // An existing state file takes precedence over the scenario and kind. If it fails to load, the
    // run stops; no scenario is used instead.
    if (!stateFile.isEmpty() && QFile::exists(stateFile))
        archive = EklzArchive::load(stateFile, &error);
    else
        archive = eklzScenarioByName(o.scenario, o.kind, &error);
    if (!archive) {
        tell(error);
        return 1;
    }

    // *archive is an lvalue, so the bench receives a copy.
    EklzBench bench(*archive, o.baud, o.port);
    SimEklz& eklz = bench.eklz;
    bench.line.keepLog(false);
    bench.line.baudMismatch = o.baudMismatch;
    for (const EklzFault& f : o.faults)
        eklz.addFault(f);
    // The archive is written by a thread of its own, as the chips' files are: a command that
    // changed it marks it, and it is put into JSON when the server next asks.
    bool changed = true;
    // These lambdas capture changed and eklz by reference. kept is declared after both, so it is
    // destroyed before them and its callback cannot outlive what it touches.
    eklz.onArchiveChanged = [&] { changed = true; };
    std::optional<KeptState> kept;
    if (!stateFile.isEmpty()) {
        kept.emplace(
            [&](StateWriter& out) {
                if (changed) {
                    changed = false;
                    // Only the file name is passed; the writer places it in the state folder it
                    // was given.
                    out.write(QFileInfo(stateFile).fileName(), eklz.archive().toJson());
                }
            },
            o.state, tell);
    }
    // Without --state, kept is empty and a null pointer is passed, so nothing is written.
    return serveBench(
        bench.line, o.folder, o.port, kept ? &*kept : nullptr, o.state,
        QStringLiteral("EKLZ (kind %1, %2 baud)").arg(eklz.archive().kind).arg(o.baud));
}

} // namespace kkm::sim
