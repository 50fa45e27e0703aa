#pragma once

#include <QString>
#include <QStringList>

namespace kkm::sim {

// benchsim --eklz: an EKLZ alone on a pseudo-terminal, at real line time.
QString eklzBenchUsage();
// Runs until SIGTERM or SIGINT; returns the exit status. `args` is the whole command line.
int runEklzBench(const QStringList& args);

} // namespace kkm::sim
