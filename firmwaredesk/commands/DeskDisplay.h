#pragma once

#include "core/port/Platform.h"

#include <QString>

namespace kkm {

enum class StatColor { Black, Green, Red };

// What the main window shows of a command: the status label and the gauge.
struct DeskIndicators {
    QString statText;
    StatColor statColor = StatColor::Black;
    bool statVisible = false;
    int gaugeMin = 0;
    int gaugeMax = 100;
    int gaugePos = 0;
    bool gaugeVisible = false;

    bool operator==(const DeskIndicators&) const = default;
};

// What the software service's window shows of the running command.
class DeskView {
public:
    virtual ~DeskView() = default;
    // The indicators have changed: the window shows them as they now stand.
    virtual void showIndicators(const DeskIndicators& indicators) = 0;
};

// What a command of the software service shows while it runs: the indicators (on the view), the
// message boxes through the platform's prompter, and the pauses and pending window messages
// between its blocks.
class DeskDisplay {
public:
    DeskDisplay(const Platform& platform, DeskView& view);

    const DeskIndicators& indicators() const { return ind_; }

    // A new step: its text in black, the gauge shown from its start; then pending messages.
    void beginStep(const QString& text);
    // The step's text, then pending messages.
    void setStep(const QString& text);
    // The gauge back at its start, then the step's text.
    void restartStep(const QString& text);
    // The status label shown with the step's text.
    void showStep(const QString& text);
    void setGauge(int min, int max, int pos);
    // The gauge shown with this range and position.
    void showGauge(int min, int max, int pos);
    void resetGauge();
    void advanceGauge();
    void hideGauge();
    void hideBoth();
    void clearText();
    void showResult(const QString& text, StatColor color);
    // "Данные сравнились" in green or "Данные не сравнились!" in red; `unsure` (the only
    // differences at bytes that read unsteady) adds in red that the comparison is unreliable.
    void showVerdict(bool different, bool unsure);
    // The programmer's progress: gauge minimum, maximum and position, then pending messages.
    void progress(int min, int max, int pos);

    void error(const QString& text);
    void info(const QString& text);
    void warning(const QString& text);
    // Hides the status and the gauge, tells `text` as an error (empty: told already) and gives
    // false.
    bool fail(const QString& text);

    void pause(int ms);
    void processEvents();

private:
    void changed();

    const Platform& platform_;
    DeskView& view_;
    DeskIndicators ind_;
};

} // namespace kkm
