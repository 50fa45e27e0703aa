#pragma once

#include "core/port/Platform.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/IniFile.h"
#include "station/common/InstrumentWindow.h"

#include <QByteArray>
#include <QString>
#include <QStyle>

#include <array>
#include <functional>
#include <vector>

class QToolBar;
class QToolButton;

namespace kkm::stationq47 {

// What the instrument windows take from the program: its one command-set link, its INI file, the
// link preamble of the main window, and the PC's loudspeaker.
struct Q47InstrumentContext {
    const Platform* platform = nullptr;
    TMK_Q47* link = nullptr;
    IniFile* ini = nullptr;
    // Port and baud rate set, the firmware pinged and, when silent, loaded. False when the
    // operation must end (the loader has told why).
    std::function<bool()> preamble;
    // A short beep (frequency in Hz, duration in ms).
    std::function<void(int hz, int ms)> beep;
};

// "Порт" of section "Общие" (default 1).
int instrumentPort(const IniFile& ini);

// --- Keyboard -------------------------------------------------------------------------------

struct Q47Key {
    const char* name;    // "b7": panel b7_Panel, label b7_Label
    const char* caption; // UTF-8
    uint8_t column;      // scan column mask 01h..40h
    int line;            // sense line 0..4
    uint32_t colour;     // 00BBGGRRh
};
// The 33 keys of the keyboard matrix.
const std::vector<Q47Key>& q47Keys();
// The order in which every key is shown released.
const std::vector<const char*>& q47UnpressOrder();

// The scan of one keyboard column and the LED latch, as the keyboard window drives them.
namespace keyboard {
// Releases port 0, drives column `mask` low and reads the sense lines: `pressed` gets the lines
// that read low ((not P0) and 1Fh). False when the first exchange failed (the firmware is silent).
bool scanColumn(TMK_Q47& link, uint8_t mask, uint8_t& pressed);
// Puts the LED mask `led` on P0 and latches it with a pulse on P1.4.
void latchLeds(TMK_Q47& link, uint8_t led);
// 01h, 02h, ... 40h, then 01h again.
inline uint8_t nextColumn(uint8_t mask) {
    return mask >= 0x40 ? 0x01 : uint8_t(mask << 1);
}
// 10h, 08h, ... 01h, then 10h again.
inline uint8_t nextLed(uint8_t led) {
    return led <= 0x01 ? 0x10 : uint8_t(led >> 1);
}
// The LED panel 1..5 of an LED mask (10h is Led1_Panel).
int ledPanel(uint8_t led);
} // namespace keyboard

// --- Display and clock ------------------------------------------------------------------------

// The display bit of segment 0..7 (A, B, C, D, E, F, G, dot); 0 for any other number.
uint8_t segmentBit(int segment);
// The ten characters of the clock window from the eight clock bytes: day, month, hours,
// minutes, seconds, two digits each, high nibble first; a digit is the nibble OR 30h.
QByteArray clockCells(const QByteArray& clock);

// --- Shared window frame --------------------------------------------------------------------

// The keyboard, display and clock windows of the Q47 station: the program's command-set link and
// the stop flag of a loop that runs inside the start handler; a toolbar with Start, Stop and
// Exit.
class Q47InstrumentWindow : public stationcommon::InstrumentWindow {
    Q_OBJECT
public:
    Q47InstrumentWindow(const Q47InstrumentContext& context, QWidget* parent);

    bool stopRequested() const { return stop_; }

    QToolButton* StartButton = nullptr;

protected:
    QToolBar* addDock();
    void events() const { ctx_.platform->processEvents(); }
    void pause(int ms) const { ctx_.platform->pause(ms); }
    void clearStop() { stop_ = false; }
    bool stopped() const { return stop_ || closing(); }
    TMK_Q47& link() const { return *ctx_.link; }
    // Reopens the link on the INI's port; the result is not looked at: the next request fails,
    // and its message (failureText) tells the port's reason when the port did not open.
    void reopen();
    // The message of a failure that follows the reopen: `text`, with the port's reason beneath it
    // when the reopen did not get the port.
    QString failureText(const QString& text) const;

    void stopRun() override { stop_ = true; }
    // However the loop ended, the link is closed.
    void runEnded() override;

    Q47InstrumentContext ctx_;

private:
    bool stop_ = false;
};

} // namespace kkm::stationq47
