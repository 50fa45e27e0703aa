/*
 * Builds the keyboard-test window and serves as the KeyboardView that KeyboardScan drives. A
 * silver back panel holds one raised bevel panel with a centred caption for each keyDefs() entry,
 * plus six LED panels. Widgets are looked up by object name ("<key>_Panel", "<key>_Label"), so
 * these names are the only link between the scan's key names and what is drawn. Pressing a key
 * lowers and whitens it and shifts its caption two pixels up-left. Releasing it restores the
 * bevels, the colour kept in the label's "Tag" property and the caption's position. Showing the
 * window releases every key.
 */
#include "station/instruments52/KeybInstrUnit.h"

#include "controls/common/Color.h"
#include "station/instruments52/BevelPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace kkm::station {

namespace {

constexpr uint32_t kLedColour = 16384; // RGB 0,64,0
constexpr int kLedLefts[6] = {112, 168, 224, 280, 360, 416};

// Keeps the colour twice: in the Window palette role, and in the "Color" property that labelColour
// reads back.
void setLabelColour(QLabel* label, const QColor& c) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, c);
    label->setPalette(pal);
    label->setProperty("Color", c);
}

// A label whose "Color" property was never set yields an invalid, default QColor.
QColor labelColour(const QLabel* label) {
    return label->property("Color").value<QColor>();
}

} // namespace

TKeybInstrForm::TKeybInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                               QWidget* parent)
    : Instrument52Window(context, profile, parent), scan_(session()) {
    setObjectName(QStringLiteral("KeybInstrForm"));
    setWindowTitle(QStringLiteral("Тест клавиатуры"));
    setFixedSize(476, 384);

    QToolBar* bar = addDock(28);
    StartButton =
        addRunButton(bar, "StartButton", QStringLiteral("Запустить"), QStyle::SP_MediaPlay);
    addStopAndExit(bar);
    connect(StartButton, &QToolButton::clicked, this, &TKeybInstrForm::StartButtonClick);

    BackBevel = addBevel("BackBevel", 384 - 28);

    BackPanel = new BevelPanel(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    BackPanel->setGeometry(5, 33, 465, 345);
    BackPanel->SetBevelWidth(2);
    BackPanel->SetColor(colorFromBgr(0xC0C0C0)); // clSilver

    // Each key's geometry is relative to BackPanel, and its colour is also the starting colour of
    // its label.
    for (const KeyDef& k : keyDefs()) {
        auto* panel = new BevelPanel(BackPanel);
        const QString name = QString::fromLatin1(k.name);
        panel->setObjectName(name + QStringLiteral("_Panel"));
        panel->setGeometry(k.left, k.top, k.width, k.height);
        panel->SetBevelInner(BevelPanel::Bevel::Raised);
        panel->SetBevelOuter(BevelPanel::Bevel::Raised);
        panel->SetBevelWidth(2);
        panel->SetColor(colorFromBgr(k.colour));
        auto* label = new QLabel(panel);
        label->setObjectName(name + QStringLiteral("_Label"));
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromUtf8(k.caption));
        QFont f(k.timesFont ? QStringLiteral("Times New Roman") : QStringLiteral("MS Sans Serif"));
        f.setPixelSize(k.fontPixels);
        f.setBold(true);
        label->setFont(f);
        // The label's colour is its panel's; unfilled, so that a shadow falls on the glyphs only.
        setLabelColour(label, colorFromBgr(k.colour));
        // "Tag" is the colour a release goes back to. PressKey overwrites it with the label's
        // current colour just before whitening.
        label->setProperty("Tag", colorFromBgr(k.colour));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(pal);
        if (k.lettered) {
            // The lettered keys' captions carry a white shadow.
            auto* shadow = new QGraphicsDropShadowEffect(label);
            shadow->setColor(Qt::white);
            shadow->setOffset(1, 1);
            shadow->setBlurRadius(0);
            label->setGraphicsEffect(shadow);
        }
        label->adjustSize();
        // Centres the caption with integer division: a 50-pixel key with a 20-pixel label puts it
        // at x = 15.
        label->move((k.width - label->width()) / 2, (k.height - label->height()) / 2);
    }
    // The LEDs share top 8 and a 17×9 size. They are kept in Leds so that resetLeds can repaint
    // them without a name lookup.
    for (int i = 0; i < 6; ++i) {
        auto* led = new BevelPanel(BackPanel);
        led->setObjectName(QStringLiteral("Led%1_Panel").arg(i + 1));
        led->setGeometry(kLedLefts[i], 8, 17, 9);
        led->SetColor(colorFromBgr(kLedColour));
        Leds[i] = led;
    }
}

void TKeybInstrForm::StartButtonClick() {
    // workDone runs before any message. Only a lost link is reported here; the other outcomes end
    // silently.
    runGuarded([this] {
        const KeyboardScan::Outcome out = scan_.run(*this);
        workDone();
        if (out == KeyboardScan::Outcome::NoLink)
            tell(caption::Information, session().failureText(kNoLinkText),
                 MessageIcon::Information);
    });
}

void TKeybInstrForm::FormActivate() {
    UnPressKeys();
}

void TKeybInstrForm::showEvent(QShowEvent* event) {
    Instrument52Window::showEvent(event);
    FormActivate();
}

// The beep comes before the already-lowered check, so every report of a held key beeps. Colours,
// bevels and the two-pixel shift are applied only once, which keeps the caption from drifting.
void TKeybInstrForm::PressKey(const QString& name) {
    if (name.isEmpty())
        return;
    auto* panel = BackPanel->findChild<BevelPanel*>(name + QStringLiteral("_Panel"));
    auto* label = BackPanel->findChild<QLabel*>(name + QStringLiteral("_Label"));
    if (panel) {
        if (session().context().beep)
            session().context().beep(1000, 3);
        if (panel->BevelInner() == BevelPanel::Bevel::Lowered)
            return;
        panel->SetColor(Qt::white);
        if (label) {
            // Saves the current colour so that UnPressKey can restore it after the key is
            // whitened.
            label->setProperty("Tag", labelColour(label));
            setLabelColour(label, Qt::white);
        }
        panel->SetBevelInner(BevelPanel::Bevel::Lowered);
        panel->SetBevelOuter(BevelPanel::Bevel::None);
    }
    if (label)
        label->move(label->x() - 2, label->y() - 2);
}

// A key already raised returns early, before its caption moves. This lets UnPressKeys release
// every key without shifting the captions of keys that are up.
void TKeybInstrForm::UnPressKey(const QString& name) {
    if (name.isEmpty())
        return;
    auto* panel = BackPanel->findChild<BevelPanel*>(name + QStringLiteral("_Panel"));
    auto* label = BackPanel->findChild<QLabel*>(name + QStringLiteral("_Label"));
    if (panel) {
        if (panel->BevelInner() == BevelPanel::Bevel::Raised)
            return;
        panel->SetBevelInner(BevelPanel::Bevel::Raised);
        panel->SetBevelOuter(BevelPanel::Bevel::Raised);
    }
    if (label) {
        const QColor tag = label->property("Tag").value<QColor>();
        if (panel)
            panel->SetColor(tag);
        setLabelColour(label, tag);
        label->move(label->x() + 2, label->y() + 2);
    }
}

// Called when the window is shown and at the start of each scan, so no key stays lowered from an
// earlier run.
void TKeybInstrForm::UnPressKeys() {
    for (const KeyDef& k : keyDefs())
        UnPressKey(QString::fromLatin1(k.name));
}

void TKeybInstrForm::resetLeds() {
    for (BevelPanel* led : Leds)
        led->SetColor(colorFromBgr(kLedColour));
}

// The pressed state is not stored separately: it is read from the panel's inner bevel. An unknown
// name gives false.
bool TKeybInstrForm::isPressed(const QString& name) const {
    auto* panel = BackPanel->findChild<BevelPanel*>(name + QStringLiteral("_Panel"));
    return panel && panel->BevelInner() == BevelPanel::Bevel::Lowered;
}

} // namespace kkm::station
