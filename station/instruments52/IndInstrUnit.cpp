/*
 * Builds the indicator-test window, a toolbar with Start, Stop and Exit over a panel of 32
 * dot-matrix cells, and acts as the IndicatorView of the IndicatorRun it holds on the window's
 * session. Start sets every cell to character 0, runs the test inside the window's guard, and then
 * tells the run's message if it has one. The run reaches the cells only through showCell.
 */
#include "station/instruments52/IndInstrUnit.h"

#include "controls/common/Color.h"
#include "controls/matrix/Matrix.h"
#include "station/instruments52/BevelPanel.h"

#include <QToolBar>
#include <QToolButton>

namespace kkm::station {

namespace {
constexpr uint32_t kIndicatorBack = 8503443; // RGB 147,192,129
constexpr uint32_t kIndicatorDot = 3684408;  // RGB 56,56,56
} // namespace

TIndInstrForm::TIndInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                             QWidget* parent)
    : Instrument52Window(context, profile, parent), run_(session()) {
    setObjectName(QStringLiteral("IndInstrForm"));
    setWindowTitle(QStringLiteral("Тест индикатора"));
    setFixedSize(598, 159);

    QToolBar* bar = addDock(28);
    StartButton =
        addRunButton(bar, "StartButton", QStringLiteral("Запустить"), QStyle::SP_MediaPlay);
    addStopAndExit(bar);
    connect(StartButton, &QToolButton::clicked, this, &TIndInstrForm::StartButtonClick);

    Bevel1 = addBevel("Bevel1", 159 - 28);

    BackPanel = new BevelPanel(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    BackPanel->setGeometry(5, 33, 588, 121);
    BackPanel->SetBevelOuter(BevelPanel::Bevel::None);
    BackPanel->SetColor(colorFromBgr(kIndicatorBack));

    for (int i = 0; i < 32; ++i) {
        auto* m = new TMatrix(BackPanel);
        m->setObjectName(QStringLiteral("Matrix%1").arg(i + 1));
        const int number = i + 1;
        // Cells 1-16 form the top row and cells 17-32 the row beneath at the same x. For example,
        // i = 20 (Matrix21) gives x = 8 + 36*4 = 152 and y = 64, and as an odd-numbered cell it is
        // 49 high; even-numbered cells are 47.
        m->setGeometry(8 + 36 * (i % 16), i < 16 ? 8 : 64, 33, number % 2 ? 49 : 47);
        m->SetBG_Color(colorFromBgr(kIndicatorBack));
        m->SetReset_Color(colorFromBgr(kIndicatorBack));
        m->SetSet_Color(colorFromBgr(kIndicatorDot));
        cells_[i] = m;
    }
}

void TIndInstrForm::FillSoftInd(uint8_t ch) {
    for (TMatrix* m : cells_)
        m->SetSym(ch);
}

void TIndInstrForm::showCell(int number, uint8_t ch) {
    // cell() uses at(), so a number outside 1-32 throws instead of writing past cells_.
    cell(number)->SetSym(ch);
}

void TIndInstrForm::StartButtonClick() {
    runGuarded([this] {
        FillSoftInd(0);
        const IndicatorRun::Outcome out = run_.run(*this);
        workDone();
        const QString text = run_.message(out);
        if (!text.isEmpty())
            tell(caption::Information, text, MessageIcon::Error);
    });
}

} // namespace kkm::station
