#pragma once

#include "Q47Board.h"

#include <QString>

namespace kkm::sim {

// Puts one of benchsim's fault options for the Q47 board ("name" or "name=value", listed in
// benchsim's usage) on the board. False with `error` set when the fault is unknown or its value is
// wrong.
bool applyQ47Fault(Q47Board& board, const QString& fault, QString& error);

} // namespace kkm::sim
