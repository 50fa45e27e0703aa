/*
 * Builds the clock-chip test window and runs its read loop. The constructor lays out a bold
 * instruction label and a sunken panel holding ten dot-matrix cells, grouped in pairs for day,
 * month, hours, minutes and seconds. Every show resets each cell to '0'. Start runs inside
 * runGuarded: after the context's preamble agrees, it reopens the link and reads the clock over
 * and over, copying each character of clockCells into its cell. The loop ends on a stop, a failed
 * read or a nonzero chip status, and the link is closed in every one of these cases. shown() reads
 * the ten characters back.
 */
#include "TimerInstrUnit.h"

#include "controls/common/Color.h"
#include "controls/matrix/Matrix.h"

#include <QFrame>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

// Both colours go through colorFromBgr, so their bytes are read in that function's order; the back
// colour also serves as each cell's background and reset colour.
constexpr uint32_t kTimerBack = 0x81C093;
constexpr uint32_t kTimerLit = 0xA00000;
// Each cell is 29 by 47 and is followed by a 2-pixel step, so one pair of cells advances x by 62.
constexpr int kCellWidth = 29;
constexpr int kCellHeight = 47;

} // namespace

TTimerInstrForm::TTimerInstrForm(const Q47InstrumentContext& context, QWidget* parent)
    : Q47InstrumentWindow(context, parent) {
    setObjectName(QStringLiteral("TimerInstrForm"));
    setWindowTitle(QStringLiteral("Тест микросхемы таймера"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(addDock());
    connect(StartButton, &QToolButton::clicked, this, &TTimerInstrForm::StartButtonClick);

    Label1 = new QLabel(QStringLiteral("Запустите тест и проконтролируйте правильность хода часов"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);

    BackPanel = new QFrame(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    BackPanel->setFrameShape(QFrame::Panel);
    BackPanel->setFrameShadow(QFrame::Sunken);
    QPalette p = BackPanel->palette();
    p.setColor(QPalette::Window, colorFromBgr(kTimerBack));
    BackPanel->setPalette(p);
    BackPanel->setAutoFillBackground(true);

    // Day and month, a wider gap, then hours, minutes and seconds; two grey dots stand between
    // day and month, hours and minutes, minutes and seconds.
    constexpr int kPairGap = 14;
    // Tracing x from 10: day ends at 72, a 14 gap gives 86, month ends at 148, the 34 date gap
    // gives 182, hours end at 244, then 258, minutes end at 320, then 334, and seconds end at 396.
    constexpr int kDateGap = 34;
    int x = 10;
    const int top = 8;
    // Puts two 5 by 5 grey squares at one x, at y 22 and 36, inside the cells' 8 to 55 band.
    auto addDots = [&](int atX) {
        for (int k = 0; k < 2; ++k) {
            auto* dot = new QFrame(BackPanel);
            dot->setObjectName(QStringLiteral("Dot"));
            dot->setGeometry(atX, top + 14 + k * 14, 5, 5);
            QPalette dp = dot->palette();
            dp.setColor(QPalette::Window, Qt::gray);
            dot->setPalette(dp);
            dot->setAutoFillBackground(true);
        }
    };
    for (int pair = 0; pair < 5; ++pair) {
        for (int k = 0; k < 2; ++k) {
            // n runs from 1 to 10, so the cells are named Matrix1 to Matrix10 and stored at
            // indices 0 to 9, left to right.
            const int n = pair * 2 + k + 1;
            auto* m = new TMatrix(BackPanel);
            m->setObjectName(QStringLiteral("Matrix%1").arg(n));
            m->setGeometry(x, top, kCellWidth, kCellHeight);
            m->SetBG_Color(colorFromBgr(kTimerBack));
            m->SetReset_Color(colorFromBgr(kTimerBack));
            m->SetSet_Color(colorFromBgr(kTimerLit));
            Matrices[static_cast<size_t>(n - 1)] = m;
            x += kCellWidth + 2;
        }
        // Stops after the tenth cell, so no gap follows the seconds and x is its right edge.
        if (pair == 4)
            break;
        const int gap = pair == 1 ? kDateGap : kPairGap;
        // The gap after the month pair gets no dots. The dot x centres the 5-pixel dot in the gap:
        // 72 + 4 - 1 gives 75.
        if (pair != 1)
            addDots(x + (gap - 5) / 2 - 1);
        x += gap;
    }
    // With x at 396 the panel is 404 by 63: an 8-pixel margin at the right and the cells' top
    // offset above and below.
    BackPanel->setFixedSize(x + 8, kCellHeight + 2 * top);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(BackPanel);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(6);
    // The window is at least 420 wide even when the layout would ask for less. Its height is the
    // layout's own.
    setFixedSize(std::max(sizeHint().width(), 420), sizeHint().height());
}

// Cells reset before the base show handling, on every show and not only the first.
void TTimerInstrForm::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TTimerInstrForm::FormActivate() {
    for (TMatrix* m : Matrices)
        m->SetSym('0');
}

QByteArray TTimerInstrForm::shown() const {
    QByteArray out;
    for (TMatrix* m : Matrices)
        out.append(static_cast<char>(m->Sym()));
    return out;
}

void TTimerInstrForm::StartButtonClick() {
    runGuarded([this] {
        // With no preamble, or one that returns false, the link is not touched at all.
        if (!ctx_.preamble || !ctx_.preamble())
            return;
        reopen();
        clearStop();
        while (!stopped()) {
            QByteArray clock;
            uint8_t status = 0;
            // A failed read breaks out of the loop, so control still reaches the Close after it.
            if (!link().ReadClock(clock, status)) {
                tell(caption::Information,
                     failureText(QStringLiteral("Нет связи с микроконтроллером")),
                     MessageIcon::Error);
                break;
            }
            // Any nonzero status counts as a timer-chip fault and ends the loop.
            if (status != 0) {
                tell(QStringLiteral("Неисправность"),
                     QStringLiteral("Нет связи с микросхемой таймера"), MessageIcon::Error);
                break;
            }
            // The loop below reads ten bytes from the result, so clockCells must return at least
            // ten.
            const QByteArray cells = clockCells(clock);
            for (int i = 0; i < 10; ++i) {
                TMatrix* m = Matrices[static_cast<size_t>(i)];
                const auto c = static_cast<uint8_t>(cells.at(i));
                // A cell is set only when its character changes.
                if (m->Sym() != c)
                    m->SetSym(c);
            }
            events();
        }
        // Reached after a stop, after either break, so the link is closed however the loop ends.
        link().Close();
    });
}

} // namespace kkm::stationq47
