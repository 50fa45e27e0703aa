/*
 * Builds the display test window and runs its Start loop. The constructor lays out the toolbar and
 * a sunken panel holding twelve TDigit widgets. The Start handler first asks the indicator for its
 * status over the link. It then sweeps the eight segments over and over: it writes one segment to
 * every display digit, mirrors that segment on the window's digits, and pauses between steps. This
 * goes on until the run is stopped. Any failed exchange closes the link and shows a message chosen
 * from the returned status code.
 */
#include "IndInstrUnit.h"

#include "controls/common/Color.h"
#include "controls/digit/Digit.h"

#include <QFrame>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

constexpr uint32_t kBack = 0x81C093;
constexpr uint32_t kLit = 0x484848;

} // namespace

TIndInstrForm::TIndInstrForm(const Q47InstrumentContext& context, QWidget* parent)
    : Q47InstrumentWindow(context, parent) {
    setObjectName(QStringLiteral("IndInstrForm"));
    setWindowTitle(QStringLiteral("Тест индикатора"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(addDock());
    connect(StartButton, &QToolButton::clicked, this, &TIndInstrForm::StartButtonClick);

    BackPanel = new QFrame(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    BackPanel->setFrameShape(QFrame::Panel);
    BackPanel->setFrameShadow(QFrame::Sunken);
    QPalette p = BackPanel->palette();
    p.setColor(QPalette::Window, colorFromBgr(kBack));
    BackPanel->setPalette(p);
    BackPanel->setAutoFillBackground(true);
    // The panel is 8 + 64·12 = 776 by 91 px. Digit n sits at x = 8 + 64(n−1), so digit 12 starts
    // at 712 and ends at 769, and a 7 px gap separates neighbours.
    BackPanel->setFixedSize(8 + 64 * 12, 5 + 81 + 5);
    layout->addWidget(BackPanel);
    for (int n = 1; n <= 12; ++n) {
        auto* d = new TDigit(BackPanel);
        d->setObjectName(QStringLiteral("Digit%1").arg(n));
        d->setGeometry(8 + 64 * (n - 1), 5, 57, 81);
        d->SetBG_Color(colorFromBgr(kBack));
        d->SetReset_Color(colorFromBgr(kBack));
        d->SetSet_Color(colorFromBgr(kLit));
        // FillInd finds the digits by the object name set above, not through this array, so
        // renaming the objects would leave them dark.
        Digits[static_cast<size_t>(n - 1)] = d;
    }
    // The size is fixed only after every child exists, so sizeHint already counts the toolbar and
    // the panel.
    setFixedSize(sizeHint());
}

void TIndInstrForm::showEvent(QShowEvent* event) {
    // FillInd(8) runs before the base event, so the digits are dark when the window first paints.
    FormActivate();
    QDialog::showEvent(event);
}

void TIndInstrForm::FormActivate() {
    FillInd(8);
}

// All eight segments of a digit are cleared before one is lit, so at most one segment shows. A
// segment outside 0..7, such as 8, leaves every digit dark. A digit that is not found by its name
// is skipped.
void TIndInstrForm::FillInd(int segment) {
    for (int n = 1; n <= 12; ++n) {
        auto* d = BackPanel->findChild<TDigit*>(QStringLiteral("Digit%1").arg(n));
        if (!d)
            continue;
        for (int s = 0; s < 8; ++s)
            d->SetLit(static_cast<Segment>(s), false);
        if (segment >= 0 && segment < 8)
            d->SetLit(static_cast<Segment>(segment), true);
    }
}

// When the exchange itself failed, the port's reason is added through failureText. Otherwise
// status 1 to 4 selects a specific fault text, and any other value gets the generic one.
void TIndInstrForm::showError(bool exchanged, uint8_t status) {
    QString text;
    if (!exchanged) {
        text = failureText(QStringLiteral("Нет связи с сервисной прошивкой КИА"));
    } else {
        QString fault;
        switch (status) {
        case 1:
            fault = QStringLiteral("Линия SCL не в \"1\"");
            break;
        case 2:
            fault = QStringLiteral("Не удалось освободить (установить в \"0\") линию SDA");
            break;
        case 3:
            fault = QStringLiteral("Не удалось записать данные - индикатор не отвечает");
            break;
        case 4:
            fault = QStringLiteral("Записанные данные не сравнились");
            break;
        default:
            fault = QStringLiteral("Неисправность");
        }
        text = QStringLiteral("Ошибка при работе с индикатором: ") + fault;
    }
    tell(QStringLiteral("Тест индикатора"), text, MessageIcon::Error);
}

void TIndInstrForm::StartButtonClick() {
    runGuarded([this] {
        // The digits go dark before the preamble, so a refused preamble (already explained by the
        // loader) still leaves a clean window.
        FillInd(8);
        if (!ctx_.preamble || !ctx_.preamble())
            return;
        reopen();
        uint8_t status = 0;
        const bool exchanged = link().IndicatorStatus(status);
        // The status check runs once, before the loop. A failure closes the link and calls
        // workDone before the message box appears.
        if (!exchanged || status != 0) {
            link().Close();
            workDone();
            showError(exchanged, status);
            return;
        }
        clearStop();
        // The outer loop repeats the whole sweep. The inner loop also tests stopped(), so a stop
        // takes effect after the current step rather than at the end of the sweep.
        while (!stopped()) {
            for (int seg = 0; seg < 8 && !stopped(); ++seg) {
                // Every one of the kDisplayDigits bytes holds the same segment bit, so all display
                // digits show the same segment.
                const QByteArray digits(q47::kDisplayDigits, static_cast<char>(segmentBit(seg)));
                const bool ok = link().IndicatorWrite(digits, status);
                if (!ok || status != 0) {
                    link().Close();
                    workDone();
                    showError(ok, status);
                    return;
                }
                // The window mirrors a segment only after its write succeeded.
                FillInd(seg);
                // Events are processed on both sides of the 500 ms pause, so a Stop or close click
                // is seen before the next write. A full sweep therefore takes at least 4 s.
                events();
                pause(kStepPauseMs);
                events();
            }
        }
        // This is the normal end after a stop. runEnded also closes the link if it is still open.
        link().Close();
    });
}

} // namespace kkm::stationq47
