#include "MainUnit.h"

#include "forms/common/WindowGuard.h"
#include "station/common/StationWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kkm::stationq47 {

namespace {

constexpr int kGaugeWidthMargin = 150; // gauge width = window width - 150
constexpr int kResultWidth = 120;
constexpr int kMinGridHeight = 50;
constexpr int kLogRowHeight = 18;

} // namespace

using stationcommon::kFirstRowTop;
using stationcommon::kResultGap;
using stationcommon::kRowPitch;

// ---------------------------------------------------------------------------------------------

ProgressRow::ProgressRow(QWidget* parent, int top, int gaugeWidth, const QString& caption)
    : widgets_(parent, top, {gaugeWidth, kResultWidth, false, false}, caption, text::Ok) {}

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
}

void ProgressRow::setGaugeWidth(int width) {
    GaugeBar* gauge = widgets_.gauge;
    gauge->resize(width, gauge->height());
    widgets_.result->move(gauge->x() + gauge->width() + kResultGap, widgets_.result->y());
}

// ---------------------------------------------------------------------------------------------

TMainForm::TMainForm(const Platform& platform, Q47Loaders loaders, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Киа БУ ККМ \"ВЕЛ-Q47\""));
    setMinimumSize(480, 300);

    station_ = std::make_unique<Q47Station>(platform, *this, std::move(loaders));

    // Menus.
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(menu);
    auto addMenu = [menu](const char* name, const QString& title) {
        return stationcommon::addNamedMenu(menu, name, title);
    };
    auto addItem = [](QMenu* m, const char* name, const QString& title) {
        return stationcommon::addNamedItem(m, QString::fromLatin1(name), title);
    };
    FileMM = addMenu("FileMM", QStringLiteral("Файл"));
    GoAllMM = addItem(FileMM, "GoAllMM", QStringLiteral("Запустить тестирование"));
    FileMM->addSeparator();
    SetupMM = addItem(FileMM, "SetupMM", QStringLiteral("Настройка"));
    FileMM->addSeparator();
    ExitMM = addItem(FileMM, "ExitMM", QStringLiteral("Выход"));
    InstrumentsMM = addMenu("InstrumentsMM", QStringLiteral("Инструменты"));
    KeybInstrMM = addItem(InstrumentsMM, "KeybInstrMM", QStringLiteral("Клавиатура"));
    IndInstrMM = addItem(InstrumentsMM, "IndInstrMM", QStringLiteral("Индикатор"));
    TimerInstrMM = addItem(InstrumentsMM, "TimerInstrMM", QStringLiteral("Таймер"));
    RS232TestMM = addItem(InstrumentsMM, "RS232TestMM", QStringLiteral("RS-232"));
    instruments_.attach({KeybInstrMM, IndInstrMM, TimerInstrMM, RS232TestMM},
                        [this](QDialog* window) { showModal(window); });
    ServiceMM = addMenu("ServiceMM", QStringLiteral("Сервис"));
    WriteKiaToCPUMM =
        addItem(ServiceMM, "WriteKiaToCPUMM", QStringLiteral("Загрузка сервисного ПО"));
    WritePOToCPUMM = addItem(ServiceMM, "WritePOToCPUMM", QStringLiteral("Загрузка ПО ККМ"));
    ServiceMM->addSeparator();
    ReadFlashToFileMM =
        addItem(ServiceMM, "ReadFlashToFileMM", QStringLiteral("Чтение FLASH-памяти в файл"));
    ClearFlashMM = addItem(ServiceMM, "ClearFlashMM", QStringLiteral("Стереть FLASH-память"));
    HelpMM = addMenu("HelpMM", QStringLiteral("Справка"));
    AboutMM = addItem(HelpMM, "AboutMM", QStringLiteral("О программе"));

    connect(GoAllMM, &QAction::triggered, this, &TMainForm::GoAllButtonClick);
    connect(SetupMM, &QAction::triggered, this, &TMainForm::SetupMMClick);
    connect(ExitMM, &QAction::triggered, this, &TMainForm::ExitMMClick);
    connect(WriteKiaToCPUMM, &QAction::triggered, this, &TMainForm::WriteKiaToCPUMMClick);
    connect(WritePOToCPUMM, &QAction::triggered, this, &TMainForm::WritePOToCPUMMClick);
    connect(ReadFlashToFileMM, &QAction::triggered, this, &TMainForm::ReadFlashToFileMMClick);
    connect(ClearFlashMM, &QAction::triggered, this, &TMainForm::ClearFlashMMClick);
    connect(AboutMM, &QAction::triggered, this, &TMainForm::AboutMMClick);

    // The toolbar in its dock.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Dock = new QWidget(central);
    Dock->setObjectName(QStringLiteral("Dock"));
    Toolbar = stationcommon::addDockToolbar(Dock, true);
    layout->addWidget(Dock);

    GoAllButton =
        addButton("GoAllButton", QStyle::SP_MediaPlay, QStringLiteral("Запустить тестирование"));
    Toolbar->addSeparator();
    RSTestButton =
        addButton("RSTestButton", QStyle::SP_ComputerIcon, QStringLiteral("Тест порта RS-232"));
    RamTestButton =
        addButton("RamTestButton", QStyle::SP_DriveHDIcon, QStringLiteral("Тест микросхемы ОЗУ"));
    FlashTestButton = addButton("FlashTestButton", QStyle::SP_DriveCDIcon,
                                QStringLiteral("Тест микросхемы FLASH-памяти"));
    SerialTestButton = addButton("SerialTestButton", QStyle::SP_FileDialogDetailedView,
                                 QStringLiteral("Тест микросхемы электронного журнала (DD4)"));
    TimerTestButton = addButton("TimerTestButton", QStyle::SP_BrowserReload,
                                QStringLiteral("Тест микросхемы таймера (DD3)"));
    BfpTestButton =
        addButton("BfpTestButton", QStyle::SP_DriveNetIcon, QStringLiteral("Тест связи с БФП"));
    IndTestButton =
        addButton("IndTestButton", QStyle::SP_DesktopIcon, QStringLiteral("Тест индикатора"));
    SoundTestButton = addButton("SoundTestButton", QStyle::SP_MediaVolume,
                                QStringLiteral("Тест звукового сигнала"));
    Toolbar->addSeparator();
    ClearScrollBoxButton = addButton("ClearScrollBoxButton", QStyle::SP_DialogResetButton,
                                     QStringLiteral("Очистить окно программы"));

    connect(GoAllButton, &QToolButton::clicked, this, &TMainForm::GoAllButtonClick);
    connect(RSTestButton, &QToolButton::clicked, this, &TMainForm::RSTestButtonClick);
    connect(RamTestButton, &QToolButton::clicked, this, &TMainForm::RamTestButtonClick);
    connect(FlashTestButton, &QToolButton::clicked, this, &TMainForm::FlashTestButtonClick);
    connect(SerialTestButton, &QToolButton::clicked, this, &TMainForm::SerialTestButtonClick);
    connect(TimerTestButton, &QToolButton::clicked, this, &TMainForm::TimerTestButtonClick);
    connect(BfpTestButton, &QToolButton::clicked, this, &TMainForm::BfpTestButtonClick);
    connect(IndTestButton, &QToolButton::clicked, this, &TMainForm::IndTestButtonClick);
    connect(SoundTestButton, &QToolButton::clicked, this, &TMainForm::SoundTestButtonClick);
    connect(ClearScrollBoxButton, &QToolButton::clicked, this,
            &TMainForm::ClearScrollBoxButtonClick);

    // The scroll box with the rows, the splitter, the log grid.
    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(5);
    Splitter->setOpaqueResize(true);
    Splitter->setChildrenCollapsible(false);

    ScrollBox = new QScrollArea(Splitter);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox->verticalScrollBar()->setTracking(true);
    ScrollBox->setWidgetResizable(true);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ScrollContent"));
    ScrollBox->setWidget(content_);
    ScrollBox->setMinimumHeight(40);

    MT = new TestLogModel(this);
    MT->setObjectName(QStringLiteral("MT"));
    DBGrid = new QTableView(Splitter);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setModel(MT);
    DBGrid->horizontalHeader()->hide();
    DBGrid->verticalHeader()->hide();
    DBGrid->setShowGrid(false);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setFrameShape(QFrame::StyledPanel);
    DBGrid->setWordWrap(false);
    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPixelSize(12);
    DBGrid->setFont(gridFont);
    DBGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The hidden header's own minimum (from its font) must not make the rows taller.
    DBGrid->verticalHeader()->setMinimumSectionSize(kLogRowHeight);
    DBGrid->verticalHeader()->setDefaultSectionSize(kLogRowHeight);
    DBGrid->horizontalHeader()->setSectionResizeMode(TestLogModel::IconColumn, QHeaderView::Fixed);
    DBGrid->horizontalHeader()->setSectionResizeMode(TestLogModel::DateTimeColumn,
                                                     QHeaderView::Interactive);
    DBGrid->horizontalHeader()->setStretchLastSection(true);
    DBGrid->setColumnWidth(TestLogModel::IconColumn, 20);
    DBGrid->setColumnWidth(TestLogModel::DateTimeColumn, 80);
    DBGrid->setColumnWidth(TestLogModel::CommentColumn, 400);
    DBGrid->setIconSize(QSize(16, 16));
    DBGrid->setMinimumHeight(kMinGridHeight);
    connect(DBGrid, &QTableView::doubleClicked, this, [this] { DBGridDblClick(); });

    Splitter->addWidget(ScrollBox);
    Splitter->addWidget(DBGrid);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    layout->addWidget(Splitter, 1);
    setCentralWidget(central);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel0, 1);
    setStatusBar(StatusBar);
    showGuardOn(station_->guard(), this, statusBarNote(StatusBar));

    restorePlacement();
}

TMainForm::~TMainForm() {
    rows_.clear();
}

QToolButton* TMainForm::addButton(const char* name, int picture, const QString& hint) {
    return stationcommon::addToolButton(Toolbar, style(), name, picture, hint);
}

QToolButton* TMainForm::buttonOf(Q47Test test) const {
    switch (test) {
    case Q47Test::RS:
        return RSTestButton;
    case Q47Test::Ram:
        return RamTestButton;
    case Q47Test::Flash:
        return FlashTestButton;
    case Q47Test::Serial:
        return SerialTestButton;
    case Q47Test::Timer:
        return TimerTestButton;
    case Q47Test::Bfp:
        return BfpTestButton;
    case Q47Test::Indicator:
        return IndTestButton;
    case Q47Test::Bell:
        return SoundTestButton;
    }
    return nullptr;
}

void TMainForm::setInstrumentWindow(const QString& item, QDialog* window) {
    instruments_.setWindow(item, window);
}

// --- Placement --------------------------------------------------------------------------------

void TMainForm::restorePlacement() {
    IniFile& ini = station_->iniFile();
    const int left = ini.ReadInteger(ini::MainForm, QStringLiteral("Left"), kDesignLeft);
    const int top = ini.ReadInteger(ini::MainForm, QStringLiteral("Top"), kDesignTop);
    const int width = ini.ReadInteger(ini::MainForm, QStringLiteral("Width"), kDesignWidth);
    const int height = ini.ReadInteger(ini::MainForm, QStringLiteral("Height"), kDesignHeight);
    move(left, top);
    resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
    storedGridHeight_ = std::max(
        kMinGridHeight, ini.ReadInteger(ini::Grid, QStringLiteral("Height"), kDesignGridHeight));
    applyGridHeight();
}

void TMainForm::applyGridHeight() {
    const int total = Splitter->height() > 0 ? Splitter->height() : height();
    Splitter->setSizes(
        {std::max(40, total - storedGridHeight_ - Splitter->handleWidth()), storedGridHeight_});
}

int TMainForm::gridHeight() const {
    return gridApplied_ ? DBGrid->height() : storedGridHeight_;
}

bool TMainForm::storePlacement() {
    IniFile& ini = station_->iniFile();
    const int grid = gridHeight();
    return ini.WriteInteger(ini::MainForm, QStringLiteral("Left"), x()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Top"), y()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Width"), width()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Height"), height()) &&
           ini.WriteInteger(ini::Grid, QStringLiteral("Height"), grid);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (gridApplied_)
        return;
    // Once the window has its layout, the splitter places the grid at its stored height.
    QTimer::singleShot(0, this, [this] {
        applyGridHeight();
        gridApplied_ = true;
    });
}

// --- Rows and log -----------------------------------------------------------------------------

int TMainForm::gaugeWidth() const {
    return std::max(20, width() - kGaugeWidthMargin);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Every gauge stretches with the window, whether or not the scroll bar shows.
    for (const auto& row : rows_)
        row->setGaugeWidth(gaugeWidth());
}

TestRow* TMainForm::CreateGauge(const QString& caption) {
    nextTop_ = stationcommon::nextRowTop(rows_, nextTop_);
    rows_.push_back(std::make_unique<ProgressRow>(content_, nextTop_, gaugeWidth(), caption));
    ProgressRow* row = rows_.back().get();
    content_->setMinimumHeight(nextTop_ + kRowPitch);
    ScrollBox->ensureWidgetVisible(row->gauge(), 0, 20);
    return row;
}

void TMainForm::ClearScrollBox() {
    rows_.clear();
    stationcommon::deleteChildWidgets(content_);
    nextTop_ = kFirstRowTop;
    content_->setMinimumHeight(0);
    ScrollBox->verticalScrollBar()->setValue(0);
}

void TMainForm::AddToCommentGrid(int icon, const QString& comment) {
    MT->append(icon, logTime(QTime::currentTime()), comment);
    const QModelIndex last = MT->index(MT->rowCount() - 1, 0);
    DBGrid->setCurrentIndex(last);
    DBGrid->scrollTo(last);
    platform_.processEvents();
}

void TMainForm::setStatusText(const QString& text) {
    StatusPanel0->setText(text);
}

void TMainForm::AllControlsEnabled(bool enabled) {
    GoAllButton->setEnabled(enabled);
    for (Q47Test t : kAllQ47Tests)
        buttonOf(t)->setEnabled(enabled);
    ClearScrollBoxButton->setEnabled(enabled);
    for (QMenu* m : {FileMM, InstrumentsMM, ServiceMM, HelpMM})
        m->menuAction()->setEnabled(enabled);
}

void TMainForm::markTest(Q47Test test, bool on) {
    stationcommon::markButton(buttonOf(test), on);
}

// --- Commands ---------------------------------------------------------------------------------

void TMainForm::GoAllButtonClick() {
    station_->GoAll();
}
void TMainForm::RSTestButtonClick() {
    station_->SingleTest(Q47Test::RS);
}
void TMainForm::RamTestButtonClick() {
    station_->SingleTest(Q47Test::Ram);
}
void TMainForm::FlashTestButtonClick() {
    station_->SingleTest(Q47Test::Flash);
}
void TMainForm::SerialTestButtonClick() {
    station_->SingleTest(Q47Test::Serial);
}
void TMainForm::TimerTestButtonClick() {
    station_->SingleTest(Q47Test::Timer);
}
void TMainForm::BfpTestButtonClick() {
    station_->SingleTest(Q47Test::Bfp);
}
void TMainForm::IndTestButtonClick() {
    station_->SingleTest(Q47Test::Indicator);
}
void TMainForm::SoundTestButtonClick() {
    station_->SingleTest(Q47Test::Bell);
}
void TMainForm::WriteKiaToCPUMMClick() {
    station_->WriteKiaToCPUMM();
}
void TMainForm::WritePOToCPUMMClick() {
    station_->WritePOToCPUMM();
}
void TMainForm::ReadFlashToFileMMClick() {
    station_->ReadFlashToFileMM();
}
void TMainForm::ClearFlashMMClick() {
    station_->ClearFlashMM();
}

void TMainForm::ClearScrollBoxButtonClick() {
    station_->runCommand([this] { ClearScrollBox(); }, CommandGuard::Controls::Kept);
}

void TMainForm::DBGridDblClick() {
    // Possible during a run too: only the lines written so far go.
    if (platform_.ask(caption::Confirm, QStringLiteral("Очистить журнал тестирования?")))
        MT->clear();
}

void TMainForm::showModal(QDialog* dialog) {
    if (!dialog)
        return;
    station_->runCommand([dialog] { dialog->exec(); }, CommandGuard::Controls::Kept);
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

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!stationcommon::DeferredClose::allow(event, station_->guard(), platform_))
        return;
    if (!storePlacement())
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось записать положение окна в файл %1:\n%2")
                           .arg(station_->iniFile().FileName(), station_->iniFile().lastError()),
                       MessageIcon::Error);
    QMainWindow::closeEvent(event);
}

} // namespace kkm::stationq47
