/*
 * Exchange test window for the service firmware. A repeating QTimer calls rsExchange once per
 * period set in the spin box. Each rsExchange opens its own link as a bare port and lights the Out
 * panel. It then pulses P1.7 up to five times and shows the In panel green if the writes were
 * answered, red if not, before closing the port. When the port cannot be opened, the reason
 * appears in PortLabel and the cycle stops. Two flags guard the timer handler: stop_ and
 * inExchange_.
 */
#include "RSTestUnit.h"

#include "core/port/PortOpenText.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

// The service-firmware link opened as a bare port: the settings of the command-set link, but
// neither the ping nor the name query.
class BarePortLink : public TMK_Q47 {
public:
    using TMK_Q47::TMK_Q47;

protected:
    // Probe reports success without any exchange, so opening needs only the port.
    bool Probe() override { return true; }
};

// The settle time, in ms, around the panel changes and after each exchange.
constexpr int kPauseMs = 50;

} // namespace

// The link lives only for this call, on the given port at 115200 baud. `view` receives the Out and
// In panel states.
RsExchangeResult rsExchange(const Platform& platform, int port, RsView& view) {
    RsExchangeResult result;
    BarePortLink link(platform, LinkProfile::McuQ47Station);
    link.PortNumber = port;
    link.BaudRate = 115200;
    if (!link.Open()) {
        // The failure text includes the port's reason, and the result is returned without marking
        // it opened.
        result.failure = portOpenText(kRsPortFailed, link);
        return result;
    }
    result.opened = true;
    // The pause sleeps on the platform clock without processing events. Only the explicit
    // processEvents calls repaint the panels.
    auto pause = [&platform](int ms) { platform.clock->sleep(static_cast<uint32_t>(ms)); };
    view.showOutLit(true);
    platform.processEvents();
    pause(kPauseMs);
    // The loop stops at the first unanswered high write, so `answered` is the result of the last
    // high write. The low writes are not checked.
    for (int i = 0; i < 5; ++i) {
        result.answered = link.WriteBit(1, 7, 1);
        if (!result.answered)
            break;
        link.WriteBit(1, 7, 0);
    }
    pause(kPauseMs);
    view.showOutLit(false);
    // 1 shows the In panel green and 2 shows it red.
    view.showInState(result.answered ? 1 : 2);
    platform.processEvents();
    pause(kPauseMs);
    link.Close();
    return result;
}

TRSInstrForm::TRSInstrForm(const Platform& platform, IniFile& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), ini_(ini) {
    setObjectName(QStringLiteral("RSInstrForm"));
    setWindowTitle(QStringLiteral("Обмен с прошивкой КИА"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* panels = new QHBoxLayout;
    auto addPanel = [&](const char* name, const QString& caption) {
        auto* box = new QVBoxLayout;
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedSize(60, 24);
        panel->setAutoFillBackground(true);
        auto* label = new QLabel(caption, this);
        label->setAlignment(Qt::AlignCenter);
        box->addWidget(label);
        box->addWidget(panel, 0, Qt::AlignHCenter);
        panels->addLayout(box);
        return panel;
    };
    OutPanel = addPanel("OutPanel", QStringLiteral("Передача"));
    InPanel = addPanel("InPanel", QStringLiteral("Прием"));
    layout->addLayout(panels);

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Задержка между пакетами"), this));
    PeriodSpin = new QSpinBox(this);
    PeriodSpin->setObjectName(QStringLiteral("PeriodSpin"));
    // The range is 1 to 10000 ms. Five characters are enough for 10000.
    PeriodSpin->setRange(1, 10000);
    PeriodSpin->setValue(100);
    if (auto* edit = PeriodSpin->findChild<QLineEdit*>())
        edit->setMaxLength(5);
    period->addWidget(PeriodSpin);
    period->addWidget(new QLabel(QStringLiteral("мс"), this));
    layout->addLayout(period);

    auto* buttons = new QHBoxLayout;
    StartButton = new QPushButton(QStringLiteral("Старт"), this);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    StopButton = new QPushButton(QStringLiteral("Стоп"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    layout->addLayout(buttons);

    PortLabel = new QLabel(this);
    PortLabel->setObjectName(QStringLiteral("PortLabel"));
    PortLabel->setTextFormat(Qt::PlainText);
    PortLabel->setWordWrap(true);
    // Room for the text and a reason that names a long device path; the rest of the window
    // keeps its place whatever the reason.
    PortLabel->setFixedHeight(3 * PortLabel->fontMetrics().lineSpacing());
    PortLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(PortLabel);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The timer repeats, but TimerTimer stops it at entry and restarts it itself. The next period
    // is therefore counted from the end of an exchange.
    Timer->setSingleShot(false);
    connect(Timer, &QTimer::timeout, this, &TRSInstrForm::TimerTimer);
    connect(StartButton, &QPushButton::clicked, this, &TRSInstrForm::StartButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TRSInstrForm::StopButtonClick);

    // Both panels start in the window's button colour.
    paintPanel(OutPanel, 0);
    paintPanel(InPanel, 0);
    setFixedSize(sizeHint());
}

void TRSInstrForm::showOutLit(bool lit) {
    paintPanel(OutPanel, lit ? 1 : 0);
    // panelHistory records each Out lighting and each In state. A reset through paintPanel alone
    // records nothing.
    if (lit)
        panelHistory.append(QStringLiteral("out"));
}

void TRSInstrForm::showInState(int state) {
    paintPanel(InPanel, state);
    panelHistory.append(state == 1 ? QStringLiteral("in:green") : QStringLiteral("in:red"));
}

void TRSInstrForm::paintPanel(QFrame* panel, int state) {
    QPalette p = panel->palette();
    const QColor face = palette().color(QPalette::Button);
    // State 1 is green, 2 is red, and any other value is the button face colour.
    p.setColor(QPalette::Window, state == 1   ? QColor(Qt::green)
                                 : state == 2 ? QColor(Qt::red)
                                              : face);
    panel->setPalette(p);
}

void TRSInstrForm::setCycle(bool running) {
    StartButton->setEnabled(!running);
    StopButton->setEnabled(running);
    // stop_ is set whenever the cycle is not running. TimerTimer checks it to skip or end an
    // exchange.
    stop_ = !running;
}

void TRSInstrForm::StartButtonClick() {
    // The interval is taken from the spin box at start, and PortLabel is cleared of any earlier
    // failure text.
    Timer->setInterval(PeriodSpin->value());
    PortLabel->clear();
    setCycle(true);
    Timer->start();
}

void TRSInstrForm::StopButtonClick() {
    setCycle(false);
}

void TRSInstrForm::TimerTimer() {
    // Stopping first keeps timeouts from piling up while rsExchange processes events. inExchange_
    // rejects a handler that re-enters during those events.
    Timer->stop();
    if (stop_ || inExchange_)
        return;
    inExchange_ = true;
    // The port is read from the INI file for every exchange.
    const RsExchangeResult r = rsExchange(platform_, instrumentPort(ini_), *this);
    inExchange_ = false;
    if (!r.opened) {
        // The cycle ends; why is said in the window, not in a box.
        PortLabel->setText(r.failure);
        setCycle(false);
        return;
    }
    ++exchanges_;
    // The interval is read again, so a change in the spin box applies to the next wait.
    Timer->setInterval(PeriodSpin->value());
    // The In panel goes back to the face colour and holds for 50 ms before the next period starts.
    paintPanel(InPanel, 0);
    platform_.clock->sleep(kPauseMs);
    // Stop or the window's closing during the exchange: no further exchange starts.
    if (!stop_)
        Timer->start();
}

bool TRSInstrForm::FormCloseQuery() {
    // Ends a running cycle. The result is always true, so closing is never refused.
    if (StopButton->isEnabled())
        StopButtonClick();
    platform_.processEvents();
    return true;
}

void TRSInstrForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    // Both the close button and Escape (reject) stop the cycle and the timer before the dialog
    // closes.
    Timer->stop();
    QDialog::closeEvent(event);
}

void TRSInstrForm::reject() {
    FormCloseQuery();
    Timer->stop();
    QDialog::reject();
}

} // namespace kkm::stationq47
