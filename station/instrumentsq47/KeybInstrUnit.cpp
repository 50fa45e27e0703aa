/*
 * Keyboard test window. The constructor builds one panel and label per entry of q47Keys, plus five
 * LED panels. The Start loop scans one column per turn and shows each key of that column pressed
 * or released from its sense bit. After every pass over all seven columns it steps the LED on the
 * window and on the hardware. State lives in widget properties: "bevelLowered" on a key panel,
 * "tag" (the saved colour) on its label, and "litLed" on BackPanel. Keys are found by object name.
 */
#include "KeybInstrUnit.h"

#include "controls/common/Color.h"

#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

// A 43 px pitch with 40 px keys leaves a 3 px gap between keys.
constexpr int kPitch = 43;
constexpr int kKeySize = 40;
constexpr int kGridLeft = 8;
constexpr int kGridTop = 24;

// Returns the index of the highest set bit: 01h gives 0 and 40h gives 6.
int columnRow(uint8_t mask) {
    int row = 0;
    while (mask > 1) {
        mask >>= 1;
        ++row;
    }
    return row;
}

void paint(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

TKeybInstrForm::TKeybInstrForm(const Q47InstrumentContext& context, QWidget* parent)
    : Q47InstrumentWindow(context, parent) {
    setObjectName(QStringLiteral("KeybInstrForm"));
    setWindowTitle(QStringLiteral("Тест клавиатуры"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(addDock());
    connect(StartButton, &QToolButton::clicked, this, &TKeybInstrForm::StartButtonClick);

    BackPanel = new QFrame(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    BackPanel->setFrameShape(QFrame::Panel);
    BackPanel->setFrameShadow(QFrame::Raised);
    // Five sense lines across and seven column rows down: 16 + 4·43 + 40 = 228 px wide and 24 +
    // 6·43 + 40 + 8 = 330 px high.
    BackPanel->setFixedSize(kGridLeft * 2 + 4 * kPitch + kKeySize,
                            kGridTop + 6 * kPitch + kKeySize + 8);
    layout->addWidget(BackPanel);

    for (int i = 0; i < 5; ++i) {
        auto* led = new QFrame(BackPanel);
        led->setObjectName(QStringLiteral("Led%1_Panel").arg(i + 1));
        led->setFrameShape(QFrame::Panel);
        led->setFrameShadow(QFrame::Sunken);
        // Each LED is centred over a key column: x = 8 + 43i + 11. It sits at y = 8, above the
        // grid that starts at 24.
        led->setGeometry(kGridLeft + i * kPitch + (kKeySize - 17) / 2, 8, 17, 9);
        LedPanels[static_cast<size_t>(i)] = led;
    }
    // All LEDs start dark and litLed reads 0.
    setLeds(0);

    QFont bold = font();
    bold.setBold(true);
    for (const Q47Key& key : q47Keys()) {
        const QString name = QString::fromLatin1(key.name);
        auto* p = new QFrame(BackPanel);
        p->setObjectName(name + QStringLiteral("_Panel"));
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Raised);
        p->setLineWidth(2);
        p->setProperty("bevelLowered", false);
        // x comes from the sense line and y from the column row: "b7" lands at (8, 153).
        p->setGeometry(kGridLeft + key.line * kPitch, kGridTop + columnRow(key.column) * kPitch,
                       kKeySize, kKeySize);
        paint(p, colorFromBgr(key.colour));
        auto* l = new QLabel(QString::fromUtf8(key.caption), p);
        l->setObjectName(name + QStringLiteral("_Label"));
        l->setTextFormat(Qt::PlainText);
        l->setFont(bold);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(3, 3, kKeySize - 6, kKeySize - 6);
        paint(l, colorFromBgr(key.colour));
        // The label's "tag" holds the key colour that UnPressKey restores.
        l->setProperty("tag", QVariant::fromValue(colorFromBgr(key.colour)));
    }
    setFixedSize(sizeHint());
}

QFrame* TKeybInstrForm::panel(const QString& name) const {
    // Returns null for an unknown name, in which case PressKey and UnPressKey do nothing.
    return BackPanel->findChild<QFrame*>(name + QStringLiteral("_Panel"));
}

QLabel* TKeybInstrForm::label(const QString& name) const {
    return BackPanel->findChild<QLabel*>(name + QStringLiteral("_Label"));
}

void TKeybInstrForm::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TKeybInstrForm::FormActivate() {
    UnPressKeys();
}

void TKeybInstrForm::setLeds(int lit) {
    // Only the panel whose number equals `lit` is lit. Any value outside 1..5 lights none. The
    // value is stored on BackPanel, the LEDs' parent, where litLed reads it back.
    for (int i = 0; i < 5; ++i)
        paint(LedPanels[static_cast<size_t>(i)], colorFromBgr(i + 1 == lit ? kLedLit : kLedDark));
    LedPanels[0]->parentWidget()->setProperty("litLed", lit);
}

int TKeybInstrForm::litLed() const {
    return BackPanel->property("litLed").toInt();
}

bool TKeybInstrForm::isPressed(const QString& name) const {
    QFrame* p = panel(name);
    return p && p->property("bevelLowered").toBool();
}

void TKeybInstrForm::PressKey(const QString& name) {
    QFrame* p = panel(name);
    QLabel* l = label(name);
    if (!p || !l)
        return;
    // The beep comes before the already-pressed check, so a held key beeps again on every scan of
    // its column.
    if (ctx_.beep)
        ctx_.beep(1000, 3);
    if (p->property("bevelLowered").toBool())
        return;
    paint(p, Qt::white);
    // The current label colour is saved before the key turns white. The label then shifts 2 px
    // down and right to look pressed.
    l->setProperty("tag", QVariant::fromValue(l->palette().color(QPalette::Window)));
    paint(l, Qt::white);
    p->setFrameShadow(QFrame::Sunken);
    p->setProperty("bevelLowered", true);
    l->move(l->x() + 2, l->y() + 2);
}

void TKeybInstrForm::UnPressKey(const QString& name) {
    QFrame* p = panel(name);
    QLabel* l = label(name);
    // A key that is not lowered is left alone, so releasing it twice does not move its label back
    // twice.
    if (!p || !l || !p->property("bevelLowered").toBool())
        return;
    p->setFrameShadow(QFrame::Raised);
    p->setProperty("bevelLowered", false);
    const QColor kept = l->property("tag").value<QColor>();
    paint(p, kept);
    paint(l, kept);
    l->move(l->x() - 2, l->y() - 2);
}

void TKeybInstrForm::UnPressKeys() {
    // Releases every key, in the order given by q47UnpressOrder.
    for (const char* name : q47UnpressOrder())
        UnPressKey(QString::fromLatin1(name));
}

void TKeybInstrForm::StartButtonClick() {
    runGuarded([this] {
        if (!ctx_.preamble || !ctx_.preamble())
            return;
        // All keys are shown released, and the screen is updated, before the port is reopened and
        // scanning starts.
        UnPressKeys();
        events();
        reopen();
        clearStop();
        setLeds(0);
        // Scanning starts at column 01h, and the first LED step lights panel 1 (led 10h).
        uint8_t m = 0x01;
        uint8_t led = 0x10;
        while (!stopped()) {
            uint8_t pressed = 0;
            // A failed scan closes the link, calls workDone, then reports the failure along with
            // the port's reason.
            if (!keyboard::scanColumn(link(), m, pressed)) {
                link().Close();
                workDone();
                tell(QStringLiteral("Тест клавиатуры"),
                     failureText(QStringLiteral("Нет связи с сервисной прошивкой КИА")),
                     MessageIcon::Error);
                return;
            }
            for (const Q47Key& key : q47Keys()) {
                if (key.column != m)
                    continue;
                const QString name = QString::fromLatin1(key.name);
                if (pressed & (1u << key.line))
                    PressKey(name);
                else
                    UnPressKey(name);
            }
            m = keyboard::nextColumn(m);
            // The mask returns to 01h after 40h, so the LED steps once per seven columns. The
            // window changes first, then the hardware latch.
            if (m == 0x01) {
                setLeds(keyboard::ledPanel(led));
                keyboard::latchLeds(link(), led);
                led = keyboard::nextLed(led);
            }
            // Events are processed once per column so that Stop and close clicks are seen.
            events();
        }
        link().Close();
    });
}

} // namespace kkm::stationq47
