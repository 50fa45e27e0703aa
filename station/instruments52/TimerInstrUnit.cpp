/*
 * Builds the timer-chip test window: ten TMatrix cells on a coloured panel with six gray colon
 * dots, and a ClockPoll that reads the clock. showClock compares register bytes against the
 * symbols currently shown, through clockChanges, and redraws only the cells that differ, emitting
 * cellAssigned for each one. Showing the window sets every cell back to '0'.
 */
#include "station/instruments52/TimerInstrUnit.h"

#include "controls/common/Color.h"
#include "controls/matrix/Matrix.h"
#include "station/instruments52/BevelPanel.h"

#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace kkm::station {

namespace {
constexpr uint32_t kClockBack = 8503443; // RGB 147,192,129
constexpr uint32_t kClockDot = 10485760; // RGB 0,0,160
// The colons fall between cells 2 and 3, 6 and 7, and 8 and 9 (counting from 1). The wider gap
// between cells 4 and 5 has no colon.
constexpr int kLefts[10] = {8, 40, 88, 120, 184, 216, 264, 296, 344, 376};
constexpr int kColons[6][2] = {{75, 21}, {75, 37}, {251, 21}, {251, 37}, {331, 21}, {331, 37}};
} // namespace

TTimerInstrForm::TTimerInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                                 QWidget* parent)
    : Instrument52Window(context, profile, parent), poll_(session()) {
    setObjectName(QStringLiteral("TimerInstrForm"));
    setWindowTitle(QStringLiteral("Тест микросхемы таймера"));
    setFixedSize(430, 124);

    QToolBar* bar = addDock(28);
    StartButton =
        addRunButton(bar, "StartButton", QStringLiteral("Запустить"), QStyle::SP_MediaPlay);
    addStopAndExit(bar);
    connect(StartButton, &QToolButton::clicked, this, &TTimerInstrForm::StartButtonClick);

    Bevel2 = addBevel("Bevel2", 124 - 28);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(QStringLiteral("Запустите тест и проконтролируйте правильность хода часов"));
    Label1->setAlignment(Qt::AlignHCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPixelSize(11); // MS Sans Serif 8: the line fits its 409 pixels
    Label1->setFont(bold);
    Label1->setGeometry(8, 34, 409, 16);

    Panel = new BevelPanel(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(8, 52, 412, 64);
    Panel->SetColor(colorFromBgr(kClockBack));

    for (int i = 0; i < 10; ++i) {
        auto* m = new TMatrix(Panel);
        m->setObjectName(QStringLiteral("Matrix%1").arg(i + 1));
        m->setGeometry(kLefts[i], 12, 29, 47);
        m->SetBG_Color(colorFromBgr(kClockBack));
        m->SetReset_Color(colorFromBgr(kClockBack));
        m->SetSet_Color(colorFromBgr(kClockDot));
        m->SetSym('0');
        cells_[i] = m;
    }
    for (int i = 0; i < 6; ++i) {
        auto* shape = new QFrame(Panel);
        shape->setObjectName(QStringLiteral("Shape%1").arg(i + 1));
        shape->setGeometry(kColons[i][0], kColons[i][1], 6, 6);
        shape->setAutoFillBackground(true);
        QPalette pal = shape->palette();
        pal.setColor(QPalette::Window, colorFromBgr(0x808080)); // clGray
        shape->setPalette(pal);
    }
}

// A snapshot of the ten symbols now on screen, against which clockChanges finds what differs.
ClockFace TTimerInstrForm::shown() const {
    ClockFace f{};
    for (int i = 0; i < 10; ++i)
        f[i] = cells_[i]->Sym();
    return f;
}

// Cells that already show the right symbol are neither redrawn nor signalled.
void TTimerInstrForm::showClock(const QByteArray& registers) {
    for (const CellChange& c : clockChanges(shown(), registers)) {
        cell(c.cell)->SetSym(c.ch);
        emit cellAssigned(c.cell);
    }
}

void TTimerInstrForm::StartButtonClick() {
    runGuarded([this] {
        const ClockPoll::Outcome out = poll_.run(*this);
        workDone();
        QString caption;
        // message fills caption as well. An empty text means the outcome needs no message.
        const QString text = poll_.message(out, &caption);
        if (!text.isEmpty())
            tell(caption, text, MessageIcon::Information);
    });
}

// Clears the face to all zeros, so a clock from an earlier run is not shown as current.
void TTimerInstrForm::FormActivate() {
    for (TMatrix* m : cells_)
        m->SetSym('0');
}

void TTimerInstrForm::showEvent(QShowEvent* event) {
    Instrument52Window::showEvent(event);
    FormActivate();
}

} // namespace kkm::station
