/*
 * Builds the main window of the 52TR and 52TR-01 stations on top of StationWindow. The look comes
 * from the profile: caption, fixed row-area size and gauge and result widths. The constructor
 * creates StationCommands with the window as its view, adds the RAM instrument item and the
 * profile-named loading item to the Service menu, and adds the toolbar buttons: one per BoardTest,
 * then the two loading buttons and the clear button. Every slot forwards straight to a
 * StationCommands method. attachCommands receives the commands' guard and a runner that passes
 * each command through runCommand. The first show centres the window and can queue a one-time
 * warning.
 */
#include "MainUnit.h"

#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowPlace.h"

#include <QAction>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::station {

namespace {

// The row area is derived from these: 715 by 597 - 42 - 19, giving 715 by 536.
constexpr int kClientWidth = 715;
constexpr int kClientHeight = 597;
constexpr int kDockHeight = 42;
constexpr int kStatusHeight = 19;

// The rows start out showing the profile's pass text; the Tahoma flag applies to the rows as well.
stationcommon::StationLook windowLook(const StationProfile& profile) {
    return {
        .caption = profile.caption,
        .dockHeight = kDockHeight,
        .toolbarLeft = false,
        .fixedRowArea = QSize(kClientWidth, kClientHeight - kDockHeight - kStatusHeight),
        .rows = {.gaugeWidth = 500,
                 .resultWidth = 160,
                 .tahoma = profile.tahoma,
                 .gaugeFont = true,
                 .fitResult = true,
                 .initial = profile.passText},
    };
}

} // namespace

TMainForm::TMainForm(const StationProfile& profile, const Platform& platform,
                     StationLoaders loaders, QWidget* parent)
    : StationWindow(platform, windowLook(profile), parent), profile_(profile) {
    // Created first, because the runner lambda passed to attachCommands further down dereferences
    // commands_. The window passes itself as the StationView.
    commands_ = std::make_unique<StationCommands>(profile, platform, *this, std::move(loaders));

    RamInstrMM = addInstrument(QStringLiteral("RamInstrMM"), QStringLiteral("ОЗУ"));
    // The menu item's object name comes from the profile, so it differs between the two models.
    WritePOMM = addNamedItem(ServiceMM, profile.writePoMenuName, QStringLiteral("Загрузка ПО ККМ"));
    connect(WritePOMM, &QAction::triggered, this, &TMainForm::WritePOMMClick);

    RSTestButton = addTestButton(BoardTest::RS, "RSTestButton", QStyle::SP_ComputerIcon,
                                 QStringLiteral("Тест порта RS-232"));
    RamTestButton = addTestButton(BoardTest::Ram, "RamTestButton", QStyle::SP_DriveHDIcon,
                                  QStringLiteral("Тест микросхемы ОЗУ"));
    RomTestButton = addTestButton(BoardTest::Flash, "RomTestButton", QStyle::SP_DriveCDIcon,
                                  QStringLiteral("Тест микросхемы FLASH-памяти"));
    EmTestButton = addTestButton(BoardTest::Journal, "EmTestButton",
                                 QStyle::SP_FileDialogDetailedView, profile.journalHint);
    TimerTestButton = addTestButton(BoardTest::Timer, "TimerTestButton", QStyle::SP_BrowserReload,
                                    profile.timerHint);
    BfpTestButton = addTestButton(BoardTest::Bfp, "BfpTestButton", QStyle::SP_DriveNetIcon,
                                  QStringLiteral("Тест связи с БФП"));
    SoundTestButton = addTestButton(BoardTest::Bell, "SoundTestButton", QStyle::SP_MediaVolume,
                                    QStringLiteral("Тест звукового сигнала"));
    // Separates the seven test buttons from the two loading buttons.
    Toolbar->addSeparator();
    WritePoKkmButton =
        addButton("WritePoKkmButton", QStyle::SP_ArrowDown, QStringLiteral("Загрузка ПО ККМ"));
    WriteKiaPOButton =
        addButton("WriteKiaPOButton", QStyle::SP_ArrowUp, QStringLiteral("Загрузка ПО КИА"));
    addClearButton();

    connect(RSTestButton, &QToolButton::clicked, this, &TMainForm::RSTestButtonClick);
    connect(RamTestButton, &QToolButton::clicked, this, &TMainForm::RamTestButtonClick);
    connect(RomTestButton, &QToolButton::clicked, this, &TMainForm::RomTestButtonClick);
    connect(EmTestButton, &QToolButton::clicked, this, &TMainForm::EmTestButtonClick);
    connect(TimerTestButton, &QToolButton::clicked, this, &TMainForm::TimerTestButtonClick);
    connect(BfpTestButton, &QToolButton::clicked, this, &TMainForm::BfpTestButtonClick);
    connect(SoundTestButton, &QToolButton::clicked, this, &TMainForm::SoundTestButtonClick);
    connect(WritePoKkmButton, &QToolButton::clicked, this, &TMainForm::WritePoKkmButtonClick);
    connect(WriteKiaPOButton, &QToolButton::clicked, this, &TMainForm::WriteKiaPOButtonClick);

    // The scroll area of rows takes all of the column's spare height.
    column()->addWidget(addRowArea(centralWidget()), 1);

    StatusBar->setFixedHeight(kStatusHeight);
    StatusBar->setSizeGripEnabled(false);
    // The runner captures this and passes each command and its controls to runCommand, so every
    // button and menu command goes through the same guard.
    attachCommands(commands_->guard(),
                   [this](const std::function<void()>& command, CommandGuard::Controls controls) {
                       return commands_->runCommand(command, controls);
                   });

    // Height is the client height plus the menu bar's hinted height, so the 597-pixel client area
    // stays free of the menu bar.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

TMainForm::~TMainForm() = default;

// The full run; like every slot below, it forwards to StationCommands and does nothing else.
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

// Says nothing when the profile has no warning. showEvent only queues this for a profile that has
// one.
void TMainForm::ApplicationOnIdle() {
    if (!profile_.firstIdleWarning.isEmpty())
        platform().tell(caption::Information, profile_.firstIdleWarning, MessageIcon::Information);
}

void TMainForm::showEvent(QShowEvent* event) {
    StationWindow::showEvent(event);
    // Centring and the warning happen on the first show only; later shows skip them.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    centreOnScreen(*this);
    // The zero-delay single shot runs once the event loop regains control, so the warning comes
    // after the show event has returned.
    if (!profile_.firstIdleWarning.isEmpty())
        QTimer::singleShot(0, this, &TMainForm::ApplicationOnIdle);
}

} // namespace kkm::station
