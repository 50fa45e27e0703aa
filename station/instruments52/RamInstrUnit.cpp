/*
 * Builds the RAM-test window and serves as the RamView that RamTestRun drives. StatLabel names the
 * running test, Gauge counts its frames, ResultLabel later shows the verdict in the gauge's
 * rectangle, and ListView shows RamFaultModel's rows. Each Test button calls runTest, which clears
 * the list, runs the chosen test and then sets the labels and status line according to the
 * outcome. The status text is held in a QLabel inside the status bar rather than in a temporary
 * message.
 */
#include "station/instruments52/RamInstrUnit.h"

#include "controls/common/Color.h"

#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace kkm::station {

namespace {

// The labels are not filled, so only the text colour needs setting.
void setTextColour(QLabel* label, const QColor& c) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

constexpr uint32_t kPassGreen = 0x008000; // clGreen
constexpr uint32_t kFailRed = 0x0000FF;   // clRed

// The result label in the gauge's place, and the highest it reaches: just below the toolbar.
constexpr int kResultLeft = 8;
constexpr int kResultTop = 56;
constexpr int kResultWidth = 339;
constexpr int kResultHeight = 17;
constexpr int kResultHighest = 30;

} // namespace

TRamInstrForm::TRamInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                             QWidget* parent)
    : Instrument52Window(context, profile, parent), run_(session()), model_(this) {
    setObjectName(QStringLiteral("RamInstrForm"));
    setWindowTitle(QStringLiteral("Инструментальный тест ОЗУ"));
    setFixedSize(356, 239);

    QToolBar* bar = addDock(28);
    Test1Button =
        addRunButton(bar, "Test1Button", QStringLiteral("Запустить тест №1"), QStyle::SP_MediaPlay);
    Test2Button = addRunButton(bar, "Test2Button", QStringLiteral("Запустить тест №2"),
                               QStyle::SP_MediaSeekForward);
    Test3Button = addRunButton(bar, "Test3Button", QStringLiteral("Запустить тест №3"),
                               QStyle::SP_MediaSkipForward);
    bar->addSeparator();
    addStopAndExit(bar);
    connect(Test1Button, &QToolButton::clicked, this, &TRamInstrForm::Test1ButtonClick);
    connect(Test2Button, &QToolButton::clicked, this, &TRamInstrForm::Test2ButtonClick);
    connect(Test3Button, &QToolButton::clicked, this, &TRamInstrForm::Test3ButtonClick);

    // 239 − 28 − 19 = 192: the space between the 28-pixel dock and the 19-pixel status bar.
    Bevel = addBevel("Bevel", 239 - 28 - 19);

    QFont bold = font();
    bold.setBold(true);
    StatLabel = new QLabel(this);
    StatLabel->setObjectName(QStringLiteral("StatLabel"));
    StatLabel->setTextFormat(Qt::PlainText);
    StatLabel->setFont(bold);
    StatLabel->setGeometry(8, 36, 339, 17);
    StatLabel->hide();

    Gauge = new GaugeBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    // Same rectangle as ResultLabel's default one, so the gauge and the verdict are shown in turn,
    // never together.
    Gauge->setGeometry(8, 56, 339, 17);
    Gauge->setTextVisible(false);
    QPalette gp = Gauge->palette();
    gp.setColor(QPalette::Highlight, Qt::blue);
    Gauge->setPalette(gp);
    Gauge->hide();

    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    ResultLabel->setTextFormat(Qt::PlainText);
    ResultLabel->setFont(bold);
    ResultLabel->setWordWrap(true);
    ResultLabel->setGeometry(kResultLeft, kResultTop, kResultWidth, kResultHeight);
    ResultLabel->hide();

    ListView = new QTableView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setGeometry(8, 80, 339, 134);
    ListView->setModel(&model_);
    ListView->setShowGrid(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setWordWrap(false);
    // Rows of one fixed height: the view never measures the rows it does not show.
    QHeaderView* rows = ListView->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's line height plus 2 pixels.
    rows->setDefaultSectionSize(ListView->fontMetrics().height() + 2);
    QHeaderView* columns = ListView->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    // Three 105-pixel columns take 315 of the view's 339 pixels; the remainder is left empty
    // instead of stretching the last column.
    columns->setDefaultSectionSize(105);
    columns->setStretchLastSection(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, 239 - 19, 356, 19);
    statusPanel_ = new QLabel(StatusBar);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    statusPanel_->setTextFormat(Qt::PlainText);
    statusPanel_->setMinimumWidth(50);
    StatusBar->addWidget(statusPanel_);
}

QString TRamInstrForm::statusText() const {
    return statusPanel_->text();
}

void TRamInstrForm::setStatus(const QString& text) {
    statusPanel_->setText(text);
}

// For test 2 the gauge runs from 0 to 128. ResultLabel is hidden so that a verdict from the
// previous run does not cover the new gauge.
void TRamInstrForm::showTestStarted(int test, int gaugeMax) {
    StatLabel->setText(QStringLiteral("Тест %1 ...").arg(test));
    setStatus(QStringLiteral(" Идет тестирование"));
    Gauge->setRange(0, gaugeMax);
    Gauge->setValue(0);
    setTextColour(StatLabel, Qt::black);
    StatLabel->show();
    Gauge->show();
    ResultLabel->hide();
}

// The label's height is clamped between 17 and 73 − 30 = 43 pixels, and its bottom stays at 73.
// Example: a text needing 34 pixels gets top 39 and overlaps StatLabel (36 to 53), so StatLabel is
// hidden. A one-line text keeps top 56.
void TRamInstrForm::showResult(const QString& text, const QColor& colour) {
    ResultLabel->setText(text);
    setTextColour(ResultLabel, colour);
    const int bottom = kResultTop + kResultHeight;
    const int height = std::clamp(ResultLabel->heightForWidth(kResultWidth), kResultHeight,
                                  bottom - kResultHighest);
    ResultLabel->setGeometry(kResultLeft, bottom - height, kResultWidth, height);
    if (height > kResultHeight)
        StatLabel->hide();
    ResultLabel->show();
}

void TRamInstrForm::addFaults(const std::vector<RamFault>& faults) {
    model_.append(faults);
}

void TRamInstrForm::stepGauge() {
    Gauge->setPosition(Gauge->position() + 1);
}

// NoFirmware leaves the display as it is. LinkLost and StoppedInFill clear the status, label and
// gauge but give no verdict. Only LinkLost adds a message, and only after workDone.
void TRamInstrForm::runTest(int test) {
    runGuarded([this, test] {
        model_.clear();
        const RamTestRun::Outcome out = run_.run(test, *this);
        switch (out) {
        case RamTestRun::Outcome::NoFirmware:
            break;
        case RamTestRun::Outcome::NoMk:
            showResult(session().failureText(QStringLiteral("Нет связи с МК")),
                       colorFromBgr(kFailRed));
            break;
        case RamTestRun::Outcome::LinkLost:
        case RamTestRun::Outcome::StoppedInFill:
            setStatus(QString());
            StatLabel->hide();
            Gauge->hide();
            break;
        case RamTestRun::Outcome::Finished: {
            StatLabel->setText(QStringLiteral("Тест завершен"));
            // faultsFound is reset at the start of each run, so the colour reflects only this
            // run's pages.
            const bool bad = run_.faultsFound();
            const QColor c = colorFromBgr(bad ? kFailRed : kPassGreen);
            setTextColour(StatLabel, c);
            setStatus(QString());
            Gauge->hide();
            showResult(bad ? QStringLiteral("Обнаружены сбойные ячейки")
                           : QStringLiteral("Сбойных ячеек не обнаружено"),
                       c);
            break;
        }
        }
        workDone();
        if (out == RamTestRun::Outcome::LinkLost)
            tell(caption::Information, session().failureText(kNoLinkText),
                 MessageIcon::Information);
    });
}

} // namespace kkm::station
