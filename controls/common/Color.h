#pragma once

#include <QColor>
#include <cstdint>

namespace kkm {

// Colours of the controls are given as Windows colour values, 00BBGGRRh: the low byte is red,
// then green, then blue; the top byte is ignored.
QColor colorFromBgr(uint32_t bgr);

} // namespace kkm
