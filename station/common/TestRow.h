#pragma once

#include "core/mk/MKClassUnit.h"

#include <QString>

namespace kkm::stationcommon {

// The colour of a row's result: the window's text colour, green for a pass, red for a fault.
enum class ResultColor { None, Pass, Fail };

// One progress row as a station's tests drive it: caption and gauge are set when it is made; the
// tests move the gauge and write the verdict. The code-frame link's long built-in tests move it
// themselves.
class TestRow : public MkGauge {
public:
    virtual int position() const = 0;
    virtual int maximum() const = 0;
    virtual void setResult(const QString& text, ResultColor colour) = 0;
    // Gauge + 1; the gauge holds at its maximum.
    void step() {
        if (position() < maximum())
            setPosition(position() + 1);
    }
};

// Where a station's rows go: its window's scroll box.
class RowHost {
public:
    virtual ~RowHost() = default;
    // Adds a row with `caption` below the earlier ones and makes it the current row.
    virtual TestRow* CreateGauge(const QString& caption) = 0;
};

} // namespace kkm::stationcommon
