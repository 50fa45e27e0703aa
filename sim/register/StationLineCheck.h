#pragma once

#include "sim/line/SimLine.h"

#include <QString>

#include <vector>

namespace kkm::sim {

// Reads the PC's side of a station exchange from the line log and checks its ninth bits: every
// address character must have come with mark parity and every character of a request frame with
// space parity. A request frame follows a ready answer of the polled station and is written in one
// go (its characters back to back); a single character with mark parity after a ready answer is a
// new address. Returns the first violation, empty when there is none.
QString stationParityViolation(const std::vector<SimLine::Event>& log);

} // namespace kkm::sim
