#include "MainUnit.h"

#include "controls/common/FitText.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"
#include "station/common/StationWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::station {

namespace {

constexpr int kClientWidth = 715;
constexpr int kClientHeight = 597;
constexpr int kDockHeight = 42;
constexpr int kStatusHeight = 19;
constexpr int kGaugeWidth = 500;
// Room for the result label right of the gauge, inside the scroll box.
constexpr int kResultRoom = 160;
// A result text stays within its row: at most this high, centred on its gauge, so that 4 pixels
// stay free between the results of two rows.
constexpr int kResultMaxHeight = stationcommon::kRowPitch - 4;
// A long result text is set smaller, down to this size, rather than reach into the next row.
constexpr double kSmallestResultPoints = 6.5;

} // namespace

using stationcommon::kFirstRowTop;
using stationcommon::kGaugeHeight;
using stationcommon::kGaugeLeft;
using stationcommon::kResultGap;
using stationcommon::kRowPitch;
using stationcommon::rowFont;

// ---------------------------------------------------------------------------------------------

ProgressRow::ProgressRow(QWidget* parent, int top, const QString& caption, const QString& initial,
                         bool tahoma)
    : widgets_(parent, top, {kGaugeWidth, kResultRoom, tahoma, true}, caption, initial), top_(top),
      resultFont_(widgets_.result->font()) {}

ProgressRow::~ProgressRow() = default;

void ProgressRow::setRange(int minimum, int maximum) {
    widgets_.setRange(minimum, maximum);
}

void ProgressRow::setPosition(int position) {
    widgets_.setPosition(position);
}

int ProgressRow::position() const {
    return widgets_.position();
}

int ProgressRow::maximum() const {
    return widgets_.gauge->maximum();
}

void ProgressRow::setResult(const QString& text, ResultColor colour) {
    colour_ = colour;
    widgets_.setResult(text, colour);
    QLabel* result = widgets_.result;
    // A text too long for the room right of the gauge wraps there, centred on the gauge and
    // reaching up beside the caption; one that would still reach into the next row is set
    // smaller. It stays whole within the row's 40 pixels.
    const int left = kGaugeLeft + kGaugeWidth + kResultGap;
    const int room = kResultRoom;
    result->setFont(resultFont_);
    const int oneLine = result->fontMetrics().horizontalAdvance(text) + 4;
    if (oneLine <= room) {
        result->setWordWrap(false);
        result->setGeometry(left, top_ + 1, room, result->fontMetrics().height() + 2);
    } else {
        const int height = fitWrappedText(result, text, resultFont_, room, kResultMaxHeight,
                                          kSmallestResultPoints);
        result->setGeometry(left, top_ + kGaugeHeight / 2 - height / 2, room, height);
    }
    result->setToolTip(oneLine > room ? text : QString());
}

// ---------------------------------------------------------------------------------------------

TMainForm::TMainForm(const StationProfile& profile, const Platform& platform,
                     StationLoaders loaders, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      profile_(profile), platform_(platform) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(profile.caption);
    if (profile.tahoma)
        setFont(rowFont(font(), true, false));

    commands_ = std::make_unique<StationCommands>(profile, platform, *this, std::move(loaders));

    // Menus.
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(menu);
    auto addMenu = [menu](const char* name, const QString& title) {
        return stationcommon::addNamedMenu(menu, name, title);
    };
    const auto addItem = stationcommon::addNamedItem;
    FileMM = addMenu("FileMM", QStringLiteral("Файл"));
    GoAllMM = addItem(FileMM, QStringLiteral("GoAllMM"), QStringLiteral("Запустить тестирование"));
    FileMM->addSeparator();
    SetupMM = addItem(FileMM, QStringLiteral("SetupMM"), QStringLiteral("Настройка"));
    FileMM->addSeparator();
    ExitMM = addItem(FileMM, QStringLiteral("ExitMM"), QStringLiteral("Выход"));
    InstrumentsMM = addMenu("InstrumentsMM", QStringLiteral("Инструменты"));
    KeybInstrMM =
        addItem(InstrumentsMM, QStringLiteral("KeybInstrMM"), QStringLiteral("Клавиатура"));
    IndInstrMM = addItem(InstrumentsMM, QStringLiteral("IndInstrMM"), QStringLiteral("Индикатор"));
    TimerInstrMM = addItem(InstrumentsMM, QStringLiteral("TimerInstrMM"), QStringLiteral("Таймер"));
    RamInstrMM = addItem(InstrumentsMM, QStringLiteral("RamInstrMM"), QStringLiteral("ОЗУ"));
    instruments_.attach({KeybInstrMM, IndInstrMM, TimerInstrMM, RamInstrMM},
                        [this](QDialog* window) { showModal(window); });
    ServiceMM = addMenu("ServiceMM", QStringLiteral("Сервис"));
    WriteKiaToCPUMM = addItem(ServiceMM, QStringLiteral("WriteKiaToCPUMM"),
                              QStringLiteral("Загрузка сервисного ПО"));
    WritePOMM = addItem(ServiceMM, profile.writePoMenuName, QStringLiteral("Загрузка ПО ККМ"));
    HelpMM = addMenu("HelpMM", QStringLiteral("Справка"));
    AboutMM = addItem(HelpMM, QStringLiteral("AboutMM"), QStringLiteral("О программе"));

    connect(GoAllMM, &QAction::triggered, this, &TMainForm::GoAllButtonClick);
    connect(SetupMM, &QAction::triggered, this, &TMainForm::SetupMMClick);
    connect(ExitMM, &QAction::triggered, this, &TMainForm::ExitMMClick);
    connect(WriteKiaToCPUMM, &QAction::triggered, this, &TMainForm::WriteKiaToCPUMMClick);
    connect(WritePOMM, &QAction::triggered, this, &TMainForm::WritePOMMClick);
    connect(AboutMM, &QAction::triggered, this, &TMainForm::AboutMMClick);

    // Toolbar in its dock, the scroll box, the status bar.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Dock = new QWidget(central);
    Dock->setObjectName(QStringLiteral("Dock"));
    Dock->setFixedHeight(kDockHeight);
    Toolbar = stationcommon::addDockToolbar(Dock, false);
    layout->addWidget(Dock);

    GoAllButton =
        addButton("GoAllButton", QStyle::SP_MediaPlay, QStringLiteral("Запустить тестирование"));
    Toolbar->addSeparator();
    RSTestButton =
        addButton("RSTestButton", QStyle::SP_ComputerIcon, QStringLiteral("Тест порта RS-232"));
    RamTestButton =
        addButton("RamTestButton", QStyle::SP_DriveHDIcon, QStringLiteral("Тест микросхемы ОЗУ"));
    RomTestButton = addButton("RomTestButton", QStyle::SP_DriveCDIcon,
                              QStringLiteral("Тест микросхемы FLASH-памяти"));
    EmTestButton =
        addButton("EmTestButton", QStyle::SP_FileDialogDetailedView, profile.journalHint);
    TimerTestButton = addButton("TimerTestButton", QStyle::SP_BrowserReload, profile.timerHint);
    BfpTestButton =
        addButton("BfpTestButton", QStyle::SP_DriveNetIcon, QStringLiteral("Тест связи с БФП"));
    SoundTestButton = addButton("SoundTestButton", QStyle::SP_MediaVolume,
                                QStringLiteral("Тест звукового сигнала"));
    Toolbar->addSeparator();
    WritePoKkmButton =
        addButton("WritePoKkmButton", QStyle::SP_ArrowDown, QStringLiteral("Загрузка ПО ККМ"));
    WriteKiaPOButton =
        addButton("WriteKiaPOButton", QStyle::SP_ArrowUp, QStringLiteral("Загрузка ПО КИА"));
    Toolbar->addSeparator();
    ClearScrollBoxButton = addButton("ClearScrollBoxButton", QStyle::SP_DialogResetButton,
                                     QStringLiteral("Очистить окно программы"));

    connect(GoAllButton, &QToolButton::clicked, this, &TMainForm::GoAllButtonClick);
    connect(RSTestButton, &QToolButton::clicked, this, &TMainForm::RSTestButtonClick);
    connect(RamTestButton, &QToolButton::clicked, this, &TMainForm::RamTestButtonClick);
    connect(RomTestButton, &QToolButton::clicked, this, &TMainForm::RomTestButtonClick);
    connect(EmTestButton, &QToolButton::clicked, this, &TMainForm::EmTestButtonClick);
    connect(TimerTestButton, &QToolButton::clicked, this, &TMainForm::TimerTestButtonClick);
    connect(BfpTestButton, &QToolButton::clicked, this, &TMainForm::BfpTestButtonClick);
    connect(SoundTestButton, &QToolButton::clicked, this, &TMainForm::SoundTestButtonClick);
    connect(WritePoKkmButton, &QToolButton::clicked, this, &TMainForm::WritePoKkmButtonClick);
    connect(WriteKiaPOButton, &QToolButton::clicked, this, &TMainForm::WriteKiaPOButtonClick);
    connect(ClearScrollBoxButton, &QToolButton::clicked, this,
            &TMainForm::ClearScrollBoxButtonClick);

    ScrollBox = new QScrollArea(central);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox->verticalScrollBar()->setTracking(true);
    ScrollBox->setWidgetResizable(false);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ScrollContent"));
    content_->resize(kClientWidth - ScrollBox->verticalScrollBar()->sizeHint().width() - 4,
                     kClientHeight - kDockHeight - kStatusHeight - 4);
    ScrollBox->setWidget(content_);
    layout->addWidget(ScrollBox, 1);
    setCentralWidget(central);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(kStatusHeight);
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    showGuardOn(commands_->guard(), this, statusBarNote(StatusBar));

    setFixedSize(kClientWidth, kClientHeight + menu->sizeHint().height());
}

TMainForm::~TMainForm() {
    rows_.clear();
}

QToolButton* TMainForm::addButton(const char* name, int picture, const QString& hint) {
    return stationcommon::addToolButton(Toolbar, style(), name, picture, hint);
}

QToolButton* TMainForm::buttonOf(BoardTest test) const {
    switch (test) {
    case BoardTest::RS:
        return RSTestButton;
    case BoardTest::Ram:
        return RamTestButton;
    case BoardTest::Flash:
        return RomTestButton;
    case BoardTest::Journal:
        return EmTestButton;
    case BoardTest::Timer:
        return TimerTestButton;
    case BoardTest::Bfp:
        return BfpTestButton;
    case BoardTest::Bell:
        return SoundTestButton;
    }
    return nullptr;
}

void TMainForm::setInstrumentWindow(const QString& item, QDialog* window) {
    instruments_.setWindow(item, window);
}

void TMainForm::AllControlsEnabled(bool enabled) {
    GoAllButton->setEnabled(enabled);
    for (BoardTest t : kAllTests)
        buttonOf(t)->setEnabled(enabled);
    ClearScrollBoxButton->setEnabled(enabled);
    for (QMenu* m : {FileMM, InstrumentsMM, HelpMM, ServiceMM})
        m->menuAction()->setEnabled(enabled);
    WritePoKkmButton->setEnabled(enabled);
    WriteKiaPOButton->setEnabled(enabled);
}

void TMainForm::markTest(BoardTest test, bool on) {
    stationcommon::markButton(buttonOf(test), on);
}

void TMainForm::markWritePo(bool on) {
    stationcommon::markButton(WritePoKkmButton, on);
}

TestRow* TMainForm::CreateGauge(const QString& caption) {
    nextTop_ = stationcommon::nextRowTop(rows_, nextTop_);
    rows_.push_back(std::make_unique<ProgressRow>(content_, nextTop_, caption, profile_.passText,
                                                  profile_.tahoma));
    ProgressRow* row = rows_.back().get();
    const int needed = nextTop_ + kRowPitch;
    if (content_->height() < needed)
        content_->resize(content_->width(), needed);
    ScrollBox->ensureWidgetVisible(row->gauge(), 0, 20);
    return row;
}

void TMainForm::ClearScrollBox() {
    rows_.clear();
    // Anything else a row left behind goes too.
    stationcommon::deleteChildWidgets(content_);
    nextTop_ = kFirstRowTop;
    content_->resize(content_->width(), ScrollBox->viewport()->height());
}

// ---------------------------------------------------------------------------------------------

void TMainForm::GoAllButtonClick() {
    commands_->GoAll();
}
void TMainForm::RSTestButtonClick() {
    commands_->SingleTest(BoardTest::RS);
}
void TMainForm::RamTestButtonClick() {
    commands_->SingleTest(BoardTest::Ram);
}
void TMainForm::RomTestButtonClick() {
    commands_->SingleTest(BoardTest::Flash);
}
void TMainForm::EmTestButtonClick() {
    commands_->SingleTest(BoardTest::Journal);
}
void TMainForm::TimerTestButtonClick() {
    commands_->SingleTest(BoardTest::Timer);
}
void TMainForm::BfpTestButtonClick() {
    commands_->SingleTest(BoardTest::Bfp);
}
void TMainForm::SoundTestButtonClick() {
    commands_->SingleTest(BoardTest::Bell);
}
void TMainForm::WritePoKkmButtonClick() {
    commands_->WritePoKkmButton();
}
void TMainForm::WriteKiaPOButtonClick() {
    commands_->WriteKiaPOButton();
}
void TMainForm::WriteKiaToCPUMMClick() {
    commands_->WriteKiaToCPUMM();
}
void TMainForm::WritePOMMClick() {
    commands_->WritePoMM();
}

void TMainForm::ClearScrollBoxButtonClick() {
    commands_->runCommand([this] { ClearScrollBox(); }, CommandGuard::Controls::Kept);
}

void TMainForm::showModal(QDialog* dialog) {
    if (!dialog)
        return;
    commands_->runCommand([dialog] { dialog->exec(); }, CommandGuard::Controls::Kept);
}

void TMainForm::SetupMMClick() {
    showModal(setupForm_);
}

void TMainForm::AboutMMClick() {
    showModal(aboutBox_);
}

void TMainForm::ExitMMClick() {
    close();
}

void TMainForm::ApplicationOnIdle() {
    if (!profile_.firstIdleWarning.isEmpty())
        platform_.tell(caption::Information, profile_.firstIdleWarning, MessageIcon::Information);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (stationcommon::DeferredClose::allow(event, commands_->guard(), platform_))
        QMainWindow::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    centreOnScreen(*this);
    if (!profile_.firstIdleWarning.isEmpty())
        QTimer::singleShot(0, this, &TMainForm::ApplicationOnIdle);
}

} // namespace kkm::station
