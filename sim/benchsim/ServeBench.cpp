#include "sim/benchsim/ServeBench.h"

#include "sim/benchsim/RealTimeServer.h"
#include "sim/pty/Pty.h"

namespace kkm::sim {

int serveBench(SimLine& line, const QString& folder, int port, KeptState* kept,
               const QString& state, const QString& what) {
    if (kept && !kept->saveAll()) {
        tell(QStringLiteral("cannot save the state in %1").arg(state));
        return 1;
    }
    PtyMaster pty;
    if (!pty.isOpen() || !pty.linkAs(folder, port)) {
        tell(pty.errorText());
        return 1;
    }
    stopOnSignals();
    say(stdout,
        QStringLiteral("benchsim: %1 on %2 -> %3\n").arg(what, pty.linkPath(), pty.slavePath()));
    {
        RealTimeServer server(line, pty);
        // The chips keep what they took at once, as real ones do: the files of the parts that
        // changed are written as they change, by a thread of their own, and a reply waits for
        // them as KeptState says: a bench killed right after a reply keeps what the reply
        // reported.
        if (kept)
            server.keepStateWith(kept);
        server.run(stopSignalled, RealTimeServer::kWhenWoken);
    }
    int status = 0;
    if (kept && !kept->finish()) {
        tell(QStringLiteral("cannot save the state in %1").arg(state));
        status = 1;
    }
    pty.removeLink();
    say(stdout, QStringLiteral("benchsim: stopped\n"));
    return status;
}

} // namespace kkm::sim
