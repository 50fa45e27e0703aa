#pragma once

#include "Q47Board.h"

#include <QString>

namespace kkm::sim {

// benchsim's fault options for the Q47 board, one "name" or "name=value" each.
QString q47FaultUsage();
// False with `error` set when the fault is unknown or its value is wrong.
bool applyQ47Fault(Q47Board& board, const QString& fault, QString& error);

} // namespace kkm::sim
