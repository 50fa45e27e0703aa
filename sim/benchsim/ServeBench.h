#pragma once

#include "sim/benchsim/KeptState.h"
#include "sim/line/SimLine.h"

#include <QString>

namespace kkm::sim {

// Serves `line` on a pseudo-terminal linked as <folder>/ports/com<port>, at real line time, until
// SIGTERM or SIGINT, and removes the link again; `kept` (may be null) keeps the bench's state in
// `state`, written whole before the link is made and finished after the last byte. `what` names
// the bench in the line that tells where it is served ("52TR bench"). The exit status.
int serveBench(SimLine& line, const QString& folder, int port, KeptState* kept,
               const QString& state, const QString& what);

} // namespace kkm::sim
