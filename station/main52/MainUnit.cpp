#include "MainUnit.h"

#include "controls/common/Color.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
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
constexpr int kFirstRowTop = 26;
constexpr int kRowPitch = 40;
constexpr int kGaugeLeft = 16;
constexpr int kGaugeWidth = 500;
constexpr int kGaugeHeight = 17;
// Room for the result label right of the gauge, inside the scroll box.
constexpr int kResultRoom = 160;

// Windows colours 00BBGGRRh: clBlue, clGreen, clRed.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kRed = 0x0000FF;

const char* const kMarkedStyle =
    "QToolButton { background-color: #ffd84a; border: 2px solid #c02020; border-radius: 3px; }";

QFont rowFont(const QFont& base, bool tahoma, bool bold) {
    QFont f = base;
    if (tahoma) {
        f.setFamily(QStringLiteral("Tahoma"));
        f.setPointSize(8);
    }
    f.setBold(bold);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ProgressRow::ProgressRow(QWidget* parent, int top, const QString& caption, const QString& initial,
                         bool tahoma) {
    gauge_ = new QProgressBar(parent);
    gauge_->setObjectName(QStringLiteral("Gauge"));
    gauge_->setGeometry(kGaugeLeft, top, kGaugeWidth, kGaugeHeight);
    gauge_->setAlignment(Qt::AlignCenter);
    gauge_->setFont(rowFont(gauge_->font(), tahoma, false));
    QPalette bar = gauge_->palette();
    bar.setColor(QPalette::Highlight, colorFromBgr(kBlue));
    gauge_->setPalette(bar);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);

    caption_ = new QLabel(parent);
    caption_->setObjectName(QStringLiteral("CaptionLabel"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(rowFont(caption_->font(), tahoma, true));
    caption_->setText(caption);
    caption_->adjustSize();
    caption_->move(kGaugeLeft, top - caption_->height() - 1);

    result_ = new QLabel(parent);
    result_->setObjectName(QStringLiteral("ResultLabel"));
    result_->setTextFormat(Qt::PlainText);
    result_->setFont(rowFont(result_->font(), tahoma, true));
    top_ = top;
    result_->setGeometry(kGaugeLeft + kGaugeWidth + 10, top + 1, kResultRoom,
                         result_->fontMetrics().height() + 2);
    result_->setText(initial);

    gauge_->show();
    caption_->show();
    result_->show();
}

ProgressRow::~ProgressRow() {
    delete gauge_;
    delete caption_;
    delete result_;
}

void ProgressRow::setRange(int minimum, int maximum) {
    gauge_->setRange(minimum, maximum);
}

void ProgressRow::setPosition(int position) {
    gauge_->setValue(std::clamp(position, gauge_->minimum(), gauge_->maximum()));
}

int ProgressRow::position() const {
    return gauge_->value();
}

void ProgressRow::setResult(const QString& text, ResultColor colour) {
    colour_ = colour;
    QPalette p = result_->palette();
    if (colour == ResultColor::Pass)
        p.setColor(QPalette::WindowText, colorFromBgr(kGreen));
    else if (colour == ResultColor::Fail)
        p.setColor(QPalette::WindowText, colorFromBgr(kRed));
    else
        p.setColor(QPalette::WindowText,
                   result_->parentWidget()->palette().color(QPalette::WindowText));
    result_->setPalette(p);
    result_->setText(text);
    // A text too long for the room right of the gauge wraps there, centred on the gauge and
    // reaching up beside the caption: it stays whole within the row's 40 pixels.
    const int left = kGaugeLeft + kGaugeWidth + 10;
    const int room = kResultRoom;
    const int oneLine = result_->fontMetrics().horizontalAdvance(text) + 4;
    if (oneLine <= room) {
        result_->setWordWrap(false);
        result_->setGeometry(left, top_ + 1, room, result_->fontMetrics().height() + 2);
    } else {
        result_->setWordWrap(true);
        const int height = result_->heightForWidth(room);
        result_->setGeometry(left, top_ + kGaugeHeight / 2 - height / 2, room, height);
    }
    result_->setToolTip(oneLine > room ? text : QString());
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
    commands_->ended = [this] { commandEnded(); };

    // Menus.
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(menu);
    auto addMenu = [&](const char* name, const QString& title) {
        QMenu* m = menu->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto addItem = [this](QMenu* m, const QString& name, const QString& title) {
        QAction* a = m->addAction(title);
        a->setObjectName(name);
        return a;
    };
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
    for (QAction* a : {KeybInstrMM, IndInstrMM, TimerInstrMM, RamInstrMM}) {
        a->setEnabled(false); // until its window is attached
        connect(a, &QAction::triggered, this, [this, a] {
            const auto it = instruments_.find(a);
            if (it != instruments_.end())
                showModal(it->second);
        });
    }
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
    auto* dockLayout = new QHBoxLayout(Dock);
    dockLayout->setContentsMargins(2, 1, 2, 1);
    Toolbar = new QToolBar(Dock);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setMovable(false);
    Toolbar->setFloatable(false);
    Toolbar->setIconSize(QSize(24, 24));
    dockLayout->addWidget(Toolbar);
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

    setFixedSize(kClientWidth, kClientHeight + menu->sizeHint().height());
}

TMainForm::~TMainForm() {
    rows_.clear();
}

QToolButton* TMainForm::addButton(const char* name, int picture, const QString& hint) {
    auto* button = new QToolButton(Toolbar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(picture)));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 36);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setProperty("marked", false);
    Toolbar->addWidget(button);
    return button;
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
    for (QAction* a : {KeybInstrMM, IndInstrMM, TimerInstrMM, RamInstrMM}) {
        if (a->objectName() == item) {
            if (window)
                instruments_[a] = window;
            else
                instruments_.erase(a);
            a->setEnabled(window != nullptr);
        }
    }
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

void TMainForm::mark(QToolButton* button, bool on) {
    // The running command's button stands out; it stays disabled like the others, so that a click
    // cannot start it a second time.
    button->setProperty("marked", on);
    button->setStyleSheet(on ? QString::fromLatin1(kMarkedStyle) : QString());
    button->setEnabled(false);
}

void TMainForm::markTest(BoardTest test, bool on) {
    mark(buttonOf(test), on);
}

void TMainForm::markWritePo(bool on) {
    mark(WritePoKkmButton, on);
}

TestRow* TMainForm::CreateGauge(const QString& caption) {
    if (!rows_.empty())
        nextTop_ = rows_.back()->gauge()->y() + kRowPitch;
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
    for (QWidget* w : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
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
    commands_->runCommand([this] { ClearScrollBox(); });
}

void TMainForm::showModal(QDialog* dialog) {
    if (!dialog)
        return;
    commands_->runCommand([dialog] { dialog->exec(); });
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
    if (platform_.prompter && !profile_.firstIdleWarning.isEmpty())
        platform_.prompter->tell(QStringLiteral("Информация"), profile_.firstIdleWarning,
                                 MessageIcon::Information);
}

void TMainForm::commandEnded() {
    if (closePending_) {
        closePending_ = false;
        // Queued, so that the command's caller has unwound before the window goes.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (commands_->busy()) {
        // The running command still uses the link: the close waits until it has ended.
        closePending_ = true;
        event->ignore();
        return;
    }
    const bool yes = platform_.prompter &&
                     platform_.prompter->ask(QStringLiteral("Подтверждение"),
                                             QStringLiteral("Завершить работу программы?"));
    if (!yes) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (!profile_.firstIdleWarning.isEmpty())
        QTimer::singleShot(0, this, &TMainForm::ApplicationOnIdle);
}

} // namespace kkm::station
