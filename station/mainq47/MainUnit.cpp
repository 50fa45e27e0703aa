/*
 * Builds the Q47 station's main window on top of StationWindow and hands its commands to a
 * Q47Station owned by the window. The constructor adds the menu items and test buttons and
 * connects each to a handler that only forwards to the station. It then puts the row area and the
 * test-log grid into a vertical splitter and routes the window's command running through the
 * station's guard. Placement and grid height are read from the INI file at the end of
 * construction, applied again after the first show, and written back by closing.
 */
#include "MainUnit.h"

#include "forms/common/MenuAndToolbar.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationq47 {

namespace {

// Example: a 480-pixel window gives 330-pixel gauges; rowGaugeWidth never goes below 20.
constexpr int kGaugeWidthMargin = 150; // gauge width = window width - 150
// A stored grid height below this is raised to it, and the grid cannot be dragged smaller.
constexpr int kMinGridHeight = 50;
constexpr int kLogRowHeight = 18;

stationcommon::StationLook windowLook() {
    return {
        .caption = QStringLiteral("Киа БУ ККМ \"ВЕЛ-Q47\""),
        .dockHeight = 0,
        .toolbarLeft = true,
        .fixedRowArea = {},
        .rows = {.gaugeWidth = 0, // rowGaugeWidth()
                 .resultWidth = 120,
                 .tahoma = false,
                 .gaugeFont = false,
                 .fitResult = false,
                 .initial = text::Ok},
    };
}

} // namespace

TMainForm::TMainForm(const Platform& platform, Q47Loaders loaders, QWidget* parent)
    : StationWindow(platform, windowLook(), parent) {
    setMinimumSize(480, 300);

    // The station must exist before attachCommands and restorePlacement, which use its guard and
    // its INI file.
    station_ = std::make_unique<Q47Station>(platform, *this, std::move(loaders));

    RS232TestMM = addInstrument(QStringLiteral("RS232TestMM"), QStringLiteral("RS-232"));
    WritePOToCPUMM = addNamedItem(ServiceMM, QStringLiteral("WritePOToCPUMM"),
                                  QStringLiteral("Загрузка ПО ККМ"));
    ServiceMM->addSeparator();
    ReadFlashToFileMM = addNamedItem(ServiceMM, QStringLiteral("ReadFlashToFileMM"),
                                     QStringLiteral("Чтение FLASH-памяти в файл"));
    ClearFlashMM = addNamedItem(ServiceMM, QStringLiteral("ClearFlashMM"),
                                QStringLiteral("Стереть FLASH-память"));

    connect(WritePOToCPUMM, &QAction::triggered, this, &TMainForm::WritePOToCPUMMClick);
    connect(ReadFlashToFileMM, &QAction::triggered, this, &TMainForm::ReadFlashToFileMMClick);
    connect(ClearFlashMM, &QAction::triggered, this, &TMainForm::ClearFlashMMClick);

    RSTestButton = addTestButton(Q47Test::RS, "RSTestButton", QStyle::SP_ComputerIcon,
                                 QStringLiteral("Тест порта RS-232"));
    RamTestButton = addTestButton(Q47Test::Ram, "RamTestButton", QStyle::SP_DriveHDIcon,
                                  QStringLiteral("Тест микросхемы ОЗУ"));
    FlashTestButton = addTestButton(Q47Test::Flash, "FlashTestButton", QStyle::SP_DriveCDIcon,
                                    QStringLiteral("Тест микросхемы FLASH-памяти"));
    SerialTestButton =
        addTestButton(Q47Test::Serial, "SerialTestButton", QStyle::SP_FileDialogDetailedView,
                      QStringLiteral("Тест микросхемы электронного журнала (DD4)"));
    TimerTestButton = addTestButton(Q47Test::Timer, "TimerTestButton", QStyle::SP_BrowserReload,
                                    QStringLiteral("Тест микросхемы таймера (DD3)"));
    BfpTestButton = addTestButton(Q47Test::Bfp, "BfpTestButton", QStyle::SP_DriveNetIcon,
                                  QStringLiteral("Тест связи с БФП"));
    IndTestButton = addTestButton(Q47Test::Indicator, "IndTestButton", QStyle::SP_DesktopIcon,
                                  QStringLiteral("Тест индикатора"));
    SoundTestButton = addTestButton(Q47Test::Bell, "SoundTestButton", QStyle::SP_MediaVolume,
                                    QStringLiteral("Тест звукового сигнала"));
    addClearButton();

    connect(RSTestButton, &QToolButton::clicked, this, &TMainForm::RSTestButtonClick);
    connect(RamTestButton, &QToolButton::clicked, this, &TMainForm::RamTestButtonClick);
    connect(FlashTestButton, &QToolButton::clicked, this, &TMainForm::FlashTestButtonClick);
    connect(SerialTestButton, &QToolButton::clicked, this, &TMainForm::SerialTestButtonClick);
    connect(TimerTestButton, &QToolButton::clicked, this, &TMainForm::TimerTestButtonClick);
    connect(BfpTestButton, &QToolButton::clicked, this, &TMainForm::BfpTestButtonClick);
    connect(IndTestButton, &QToolButton::clicked, this, &TMainForm::IndTestButtonClick);
    connect(SoundTestButton, &QToolButton::clicked, this, &TMainForm::SoundTestButtonClick);

    // The scroll box with the rows, the splitter, the log grid.
    Splitter = new QSplitter(Qt::Vertical, centralWidget());
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(5);
    Splitter->setOpaqueResize(true);
    Splitter->setChildrenCollapsible(false);

    // The row area gets at least 40 pixels, the same floor applyGridHeight keeps for the top pane.
    addRowArea(Splitter)->setMinimumHeight(40);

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
    // The icon column stays 20 wide, the time column can be dragged from 80, and the last column
    // stretches to fill the width.
    DBGrid->horizontalHeader()->setSectionResizeMode(TestLogModel::IconColumn, QHeaderView::Fixed);
    DBGrid->horizontalHeader()->setSectionResizeMode(TestLogModel::DateTimeColumn,
                                                     QHeaderView::Interactive);
    DBGrid->horizontalHeader()->setStretchLastSection(true);
    DBGrid->setColumnWidth(TestLogModel::IconColumn, 20);
    DBGrid->setColumnWidth(TestLogModel::DateTimeColumn, 80);
    DBGrid->setColumnWidth(TestLogModel::CommentColumn, 400);
    DBGrid->setIconSize(QSize(16, 16));
    DBGrid->setMinimumHeight(kMinGridHeight);
    // A double-click on any cell offers to clear the whole log.
    connect(DBGrid, &QTableView::doubleClicked, this, [this] { DBGridDblClick(); });

    Splitter->addWidget(ScrollBox);
    Splitter->addWidget(DBGrid);
    // On resize the row area takes all the extra height and the grid keeps its own.
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    column()->addWidget(Splitter, 1);

    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel0, 1);
    // Every command the window starts goes through the station's runCommand, and so through its
    // guard.
    attachCommands(station_->guard(),
                   [this](const std::function<void()>& command, CommandGuard::Controls controls) {
                       return station_->runCommand(command, controls);
                   });

    // Runs last, since applyGridHeight needs the splitter and the grid built above.
    restorePlacement();
}

TMainForm::~TMainForm() = default;

// --- Placement --------------------------------------------------------------------------------

void TMainForm::restorePlacement() {
    // Missing keys fall back to the design values; width and height are kept at least the 480×300
    // minimum, so a stored width of 200 opens 480 wide.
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
    // Before layout the splitter may still be 0 high, so the window height stands in. Example:
    // total 400, grid 100, handle 5 gives the rows 295; a total of 120 still gives them 40.
    const int total = Splitter->height() > 0 ? Splitter->height() : height();
    Splitter->setSizes(
        {std::max(40, total - storedGridHeight_ - Splitter->handleWidth()), storedGridHeight_});
}

int TMainForm::gridHeight() const {
    // Until the first show has placed the grid, the stored height is reported instead of the grid
    // widget's height.
    return gridApplied_ ? DBGrid->height() : storedGridHeight_;
}

bool TMainForm::storePlacement() {
    IniFile& ini = station_->iniFile();
    const int grid = gridHeight();
    // The writes stop at the first failure, and the result is true only when all five succeed.
    return ini.WriteInteger(ini::MainForm, QStringLiteral("Left"), x()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Top"), y()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Width"), width()) &&
           ini.WriteInteger(ini::MainForm, QStringLiteral("Height"), height()) &&
           ini.WriteInteger(ini::Grid, QStringLiteral("Height"), grid);
}

void TMainForm::showEvent(QShowEvent* event) {
    StationWindow::showEvent(event);
    if (gridApplied_)
        return;
    // Once the window has its layout, the splitter places the grid at its stored height.
    QTimer::singleShot(0, this, [this] {
        applyGridHeight();
        gridApplied_ = true;
    });
}

// --- Rows and log -----------------------------------------------------------------------------

int TMainForm::rowGaugeWidth() const {
    // Window width less the margin, never below 20.
    return std::max(20, width() - kGaugeWidthMargin);
}

void TMainForm::AddToCommentGrid(int icon, const QString& comment) {
    // Each entry is stamped with the current time and becomes the selected, visible last row.
    // processEvents lets the grid repaint while a command is still running.
    MT->append(icon, logTime(QTime::currentTime()), comment);
    const QModelIndex last = MT->index(MT->rowCount() - 1, 0);
    DBGrid->setCurrentIndex(last);
    DBGrid->scrollTo(last);
    platform().processEvents();
}

void TMainForm::setStatusText(const QString& text) {
    StatusPanel0->setText(text);
}

// --- Commands ---------------------------------------------------------------------------------

void TMainForm::GoAllButtonClick() {
    station_->GoAll();
}
// Each test handler passes its own Q47Test, and must match the test given to addTestButton for
// that button above.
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

void TMainForm::DBGridDblClick() {
    // Possible during a run too: only the lines written so far go.
    if (platform().ask(caption::Confirm, QStringLiteral("Очистить журнал тестирования?")))
        MT->clear();
}

void TMainForm::closing() {
    // A failed write is reported with the INI file's name and its last error.
    if (!storePlacement())
        platform().tell(caption::Error,
                        QStringLiteral("Не удалось записать положение окна в файл %1:\n%2")
                            .arg(station_->iniFile().FileName(), station_->iniFile().lastError()),
                        MessageIcon::Error);
}

} // namespace kkm::stationq47
