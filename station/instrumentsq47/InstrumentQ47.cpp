/*
 * Holds what the Q47 keyboard, display and clock windows share. The port number comes from the INI
 * file, and a fixed table places each key by column mask and sense line, with a separate order for
 * releasing the keys. Short sequences of port and bit writes scan one keyboard column and latch
 * the LEDs. A table maps segments to display bits, and clock bytes become character cells. The
 * base window builds the Start/Stop/Exit toolbar, reopens the link at 115200 baud from the INI
 * port, and closes it when a run ends.
 */
#include "InstrumentQ47.h"

#include "core/port/PortOpenText.h"
#include "core/port/PortSetting.h"
#include "station/common/CloseLink.h"

#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

// Key panel colours.
constexpr uint32_t kFunction = 0xA4C8DB;
constexpr uint32_t kService = 0xD9E8F0;
constexpr uint32_t kDigit = 0xD6D6D6;
constexpr uint32_t kTotal = 0x0080FF;

} // namespace

int instrumentPort(const IniFile& ini) {
    // A missing key gives port 1.
    return ini.ReadInteger(kCommonSection, kPortKey, 1);
}

const std::vector<Q47Key>& q47Keys() {
    static const std::vector<Q47Key> keys{
        {"bFC", "ФЦ", 0x01, 0, kFunction},    {"bKN", "КН", 0x01, 1, kFunction},
        {"bKR", "КР", 0x01, 2, kFunction},    {"bKL", "КЛ", 0x01, 3, kFunction},
        {"bKZ", "КЗ", 0x01, 4, kFunction},    {"b4C", "4с", 0x02, 0, kFunction},
        {"b3T", "3т", 0x02, 1, kFunction},    {"b2V", "2в", 0x02, 2, kFunction},
        {"b1D", "1д", 0x02, 3, kFunction},    {"bKCH", "КЧ", 0x02, 4, kFunction},
        {"bProgon", "^", 0x04, 0, kService},  {"bDiv", "/", 0x04, 1, kService},
        {"bProc", "%", 0x04, 2, kService},    {"b7", "7", 0x08, 0, kDigit},
        {"b8", "8", 0x08, 1, kDigit},         {"b9", "9", 0x08, 2, kDigit},
        {"bSB", "СБ", 0x08, 3, kTotal},       {"bVT", "ВТ", 0x08, 4, kService},
        {"b4", "4", 0x10, 0, kDigit},         {"b5", "5", 0x10, 1, kDigit},
        {"b6", "6", 0x10, 2, kDigit},         {"bLeft", "< -", 0x10, 3, kService},
        {"bRight", "- >", 0x10, 4, kService}, {"b1", "1", 0x20, 0, kDigit},
        {"b2", "2", 0x20, 1, kDigit},         {"b3", "3", 0x20, 2, kDigit},
        {"bNL", "НЛ", 0x20, 3, kService},     {"bMult", "X", 0x20, 4, kService},
        {"b0", "0", 0x40, 0, kDigit},         {"b00", "00", 0x40, 1, kDigit},
        {"bSep", ".", 0x40, 2, kDigit},       {"bVV", "ВВ", 0x40, 3, kFunction},
        {"bEqu", "=", 0x40, 4, kFunction},
    };
    return keys;
}

const std::vector<const char*>& q47UnpressOrder() {
    // This list names the same 33 keys as q47Keys, only in another order.
    static const std::vector<const char*> order{
        "b0",   "b1",  "b2",  "b3",  "b4",  "b5",    "b6",   "b7",    "b8",     "b9",    "b00",
        "bSep", "b1D", "b2V", "b3T", "b4C", "bProc", "bVT",  "bLeft", "bRight", "bMult", "bDiv",
        "bEqu", "bSB", "bFC", "bKN", "bKR", "bKL",   "bKCH", "bKZ",   "bNL",    "bVV",   "bProgon"};
    return order;
}

namespace keyboard {

bool scanColumn(TMK_Q47& link, uint8_t mask, uint8_t& pressed) {
    // Only this first write is checked. The writes and the read after it go on without a result
    // check.
    if (!link.WritePort(0, 0xFF))
        return false;
    // Port 2 gets the inverted mask, so only the scanned column is driven low: mask 08h writes
    // F7h.
    link.WritePort(2, static_cast<uint8_t>(~mask));
    uint8_t v = 0xFF;
    link.WriteBit(1, 2, 1);
    link.WriteBit(1, 2, 0);
    link.ReadPorts(0, v);
    link.WriteBit(1, 2, 1);
    pressed = static_cast<uint8_t>(~v & 0x1F);
    return true;
}

void latchLeds(TMK_Q47& link, uint8_t led) {
    // The LED mask is inverted and cut to five bits: led 10h puts 0Fh on P0.
    link.WritePort(0, static_cast<uint8_t>(~led & 0x1F));
    link.WriteBit(1, 4, 1);
    link.WriteBit(1, 4, 0);
    link.WriteBit(1, 4, 0);
}

int ledPanel(uint8_t led) {
    // The five one-bit masks map to panels 5 down to 1. Any other value gives 0, which setLeds
    // shows as no LED lit.
    switch (led) {
    case 0x10:
        return 1;
    case 0x08:
        return 2;
    case 0x04:
        return 3;
    case 0x02:
        return 4;
    case 0x01:
        return 5;
    default:
        return 0;
    }
}

} // namespace keyboard

uint8_t segmentBit(int segment) {
    static constexpr std::array<uint8_t, 8> bits{0x10, 0x80, 0x20, 0x08, 0x01, 0x02, 0x04, 0x40};
    // Any segment outside 0..7 gives 0, so a write of that byte lights nothing.
    return segment >= 0 && segment < 8 ? bits[static_cast<size_t>(segment)] : 0;
}

QByteArray clockCells(const QByteArray& clock) {
    QByteArray out;
    // The bytes are read in the order 4, 5, 2, 1, 0, and the result always has ten characters. A
    // byte beyond the end of `clock` counts as 0 and shows "00". For example, byte 59h gives '5'
    // then '9'.
    for (int index : {4, 5, 2, 1, 0}) {
        const auto b = static_cast<uint8_t>(index < clock.size() ? clock.at(index) : 0);
        out.append(static_cast<char>((b >> 4) | 0x30));
        out.append(static_cast<char>((b & 0x0F) | 0x30));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

Q47InstrumentWindow::Q47InstrumentWindow(const Q47InstrumentContext& context, QWidget* parent)
    : stationcommon::InstrumentWindow(*context.platform, parent,
                                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
                                      {QSize(40, 36), QSize(24, 24), true}),
      ctx_(context) {}

QToolBar* Q47InstrumentWindow::addDock() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // StartButton exists only after this call, so subclasses must call addDock before they connect
    // the button.
    StartButton =
        addRunButton(bar, "StartButton", QStringLiteral("Запустить"), QStyle::SP_MediaPlay);
    addStopAndExit(bar);
    return bar;
}

void Q47InstrumentWindow::reopen() {
    // The port is read from the INI file on every reopen, so a changed setting takes effect at the
    // next Start.
    link().PortNumber = instrumentPort(*ctx_.ini);
    link().BaudRate = 115200;
    link().Open();
}

QString Q47InstrumentWindow::failureText(const QString& text) const {
    return portOpenText(text, link());
}

void Q47InstrumentWindow::runEnded() {
    // Closes the link only when it is still open, so a loop that left without calling Close still
    // frees the port.
    stationcommon::closeIfOpen(link());
}

} // namespace kkm::stationq47
