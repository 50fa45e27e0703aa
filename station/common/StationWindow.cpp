/*
 * Builds the main window that every station shares: the menus, a toolbar in a dock at the top of
 * the central column, and the status bar, with the common items wired to their slots. A derived
 * station then calls attachCommands, which stores the guard and runner. It also calls addRowArea,
 * which creates the scroll box and content widget that addRow, clearRows and the clear button rely
 * on. Modal dialogs and the clearing of rows run through the stored runner, AllControlsEnabled
 * uses the wired command set, and closeEvent uses the guard, so all of these need attachCommands
 * first. Rows are ProgressRow objects held in rows_ and stacked one pitch apart.
 */
#include "StationWindow.h"

#include "controls/common/StandardIcons.h"
#include "core/port/Platform.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::stationcommon {

namespace {

const QSize kIconSize(24, 24);

const char* const kMarkedStyle =
    "QToolButton { background-color: #ffd84a; border: 2px solid #c02020; border-radius: 3px; }";

// The standard picture `picture` of `style` at toolbar size, with a greyed form of its own for a
// disabled button on a face of colour `background`.
QIcon toolIcon(QStyle* style, int picture, const QColor& background) {
    const QPixmap normal =
        standardIcon(style, static_cast<QStyle::StandardPixmap>(picture)).pixmap(kIconSize);
    // Greyed alike whatever the picture: its grey levels pressed towards the button's face, so
    // that a dark outline goes as light as the rest.
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    // The button face's grey level is the point every pixel is pulled towards.
    const int face = qGray(background.rgb());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Each grey level keeps 35% of its distance from the face, truncated. With face 240,
            // black (0) becomes 240 - 84 = 156, and 200 becomes 240 - 14 = 226.
            const int v = face + (qGray(line[x]) - face) * 35 / 100;
            // Alpha is kept, so transparent parts of the picture stay transparent.
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Disabled);
    return icon;
}

} // namespace

StationWindow::StationWindow(const Platform& platform, const StationLook& look, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform), look_(look) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(look.caption);
    // The whole window gets Tahoma 8 without bold; the row captions and results set their bold on
    // top of this.
    if (look.rows.tahoma)
        setFont(rowFont(font(), true, false));

    // Menus.
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(menu);
    FileMM = addNamedMenu(menu, "FileMM", QStringLiteral("Файл"));
    GoAllMM =
        addNamedItem(FileMM, QStringLiteral("GoAllMM"), QStringLiteral("Запустить тестирование"));
    FileMM->addSeparator();
    SetupMM = addNamedItem(FileMM, QStringLiteral("SetupMM"), QStringLiteral("Настройка"));
    FileMM->addSeparator();
    ExitMM = addNamedItem(FileMM, QStringLiteral("ExitMM"), QStringLiteral("Выход"));
    InstrumentsMM = addNamedMenu(menu, "InstrumentsMM", QStringLiteral("Инструменты"));
    // The object name given here is what setInstrumentWindow later matches against.
    KeybInstrMM = addInstrument(QStringLiteral("KeybInstrMM"), QStringLiteral("Клавиатура"));
    IndInstrMM = addInstrument(QStringLiteral("IndInstrMM"), QStringLiteral("Индикатор"));
    TimerInstrMM = addInstrument(QStringLiteral("TimerInstrMM"), QStringLiteral("Таймер"));
    ServiceMM = addNamedMenu(menu, "ServiceMM", QStringLiteral("Сервис"));
    WriteKiaToCPUMM = addNamedItem(ServiceMM, QStringLiteral("WriteKiaToCPUMM"),
                                   QStringLiteral("Загрузка сервисного ПО"));
    HelpMM = addNamedMenu(menu, "HelpMM", QStringLiteral("Справка"));
    AboutMM = addNamedItem(HelpMM, QStringLiteral("AboutMM"), QStringLiteral("О программе"));

    // The menu item and the toolbar button both lead to the same abstract GoAllButtonClick.
    connect(GoAllMM, &QAction::triggered, this, &StationWindow::GoAllButtonClick);
    connect(SetupMM, &QAction::triggered, this, &StationWindow::SetupMMClick);
    connect(ExitMM, &QAction::triggered, this, &StationWindow::ExitMMClick);
    connect(WriteKiaToCPUMM, &QAction::triggered, this, &StationWindow::WriteKiaToCPUMMClick);
    connect(AboutMM, &QAction::triggered, this, &StationWindow::AboutMMClick);

    // The toolbar in its dock, in a row with margins.
    auto* central = new QWidget(this);
    column_ = new QVBoxLayout(central);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    Dock = new QWidget(central);
    Dock->setObjectName(QStringLiteral("Dock"));
    // A dockHeight of 0 or less leaves the dock's height to its contents.
    if (look.dockHeight > 0)
        Dock->setFixedHeight(look.dockHeight);
    Toolbar = addDockToolbar(Dock, kIconSize, look.toolbarLeft);
    column_->addWidget(Dock);
    setCentralWidget(central);

    // This has to come after the toolbar is created, because addButton puts the button on Toolbar.
    GoAllButton =
        addButton("GoAllButton", QStyle::SP_MediaPlay, QStringLiteral("Запустить тестирование"));
    Toolbar->addSeparator();
    connect(GoAllButton, &QToolButton::clicked, this, &StationWindow::GoAllButtonClick);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
}

StationWindow::~StationWindow() {
    // Rows delete their widgets here, while content_ still exists and before the QMainWindow base
    // deletes its child widgets.
    rows_.clear();
}

void StationWindow::attachCommands(CommandGuard& guard, CommandRunner run) {
    // closeEvent dereferences guard_, and AllControlsEnabled uses commands_, so both rely on this
    // call having been made.
    guard_ = &guard;
    run_ = std::move(run);
    showGuardOn(guard, this, statusBarNote(StatusBar));
    // Every toolbar button, also a station's own, and the four menus as a whole.
    commands_ = &wireCommands(guard, this)
                     .buttonsOf(Toolbar)
                     .wholeMenu(FileMM)
                     .wholeMenu(InstrumentsMM)
                     .wholeMenu(ServiceMM)
                     .wholeMenu(HelpMM);
}

QAction* StationWindow::addInstrument(const QString& name, const QString& title) {
    QAction* a = addNamedItem(InstrumentsMM, name, title);
    a->setEnabled(false); // until its window is set
    // The window is looked up at trigger time, so a later setInstrumentWindow takes effect without
    // reconnecting. An item with no window does nothing.
    connect(a, &QAction::triggered, a, [this, a] {
        const auto it = instrumentWindows_.find(a);
        if (it != instrumentWindows_.end())
            showModal(it->second);
    });
    instruments_.push_back(a);
    return a;
}

void StationWindow::setInstrumentWindow(const QString& item, QDialog* window) {
    // Every item whose object name matches is updated. An unknown name changes nothing.
    for (QAction* a : instruments_) {
        if (a->objectName() == item) {
            if (window)
                instrumentWindows_[a] = window;
            else
                instrumentWindows_.erase(a);
            a->setEnabled(window != nullptr);
        }
    }
}

QToolButton* StationWindow::addButton(const char* name, int picture, const QString& hint) {
    // The icon is set after creation, because its greyed form needs this button's own face colour.
    QToolButton* button =
        addToolButton(Toolbar, name, QIcon(), hint, {.size = QSize(40, 36), .icon = kIconSize});
    button->setIcon(toolIcon(style(), picture, button->palette().color(QPalette::Button)));
    button->setProperty("marked", false);
    return button;
}

QToolButton* StationWindow::addTestButtonOf(int test, const char* name, int picture,
                                            const QString& hint) {
    QToolButton* button = addButton(name, picture, hint);
    // Adding the same test again replaces the map entry; the earlier button stays on the toolbar.
    testButtons_[test] = button;
    return button;
}

QToolButton* StationWindow::testButtonOf(int test) const {
    const auto it = testButtons_.find(test);
    // Gives null for a test that has no button.
    return it == testButtons_.end() ? nullptr : it->second;
}

void StationWindow::addClearButton() {
    Toolbar->addSeparator();
    ClearScrollBoxButton = addButton("ClearScrollBoxButton", QStyle::SP_DialogResetButton,
                                     QStringLiteral("Очистить окно программы"));
    connect(ClearScrollBoxButton, &QToolButton::clicked, this,
            &StationWindow::ClearScrollBoxButtonClick);
}

QScrollArea* StationWindow::addRowArea(QWidget* parent) {
    // A default QSize is invalid, so a station that sets no size gets the growing, resizable
    // content.
    const bool fixed = look_.fixedRowArea.isValid();
    ScrollBox = new QScrollArea(parent);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(fixed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    ScrollBox->verticalScrollBar()->setTracking(true);
    // Fixed mode turns off widget resizing, so the content keeps the size set here and in addRow.
    ScrollBox->setWidgetResizable(!fixed);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ScrollContent"));
    // For example, a 500x300 area with a 17-pixel scroll bar gives content 479x296.
    if (fixed)
        content_->resize(look_.fixedRowArea.width() -
                             ScrollBox->verticalScrollBar()->sizeHint().width() - 4,
                         look_.fixedRowArea.height() - 4);
    ScrollBox->setWidget(content_);
    return ScrollBox;
}

void StationWindow::AllControlsEnabled(bool enabled) {
    commands_->setEnabled(enabled);
}

void StationWindow::markButton(QToolButton* button, bool on) {
    button->setProperty("marked", on);
    button->setStyleSheet(on ? QString::fromLatin1(kMarkedStyle) : QString());
    // The button is disabled whether `on` is true or false.
    button->setEnabled(false);
}

int StationWindow::nextRowTop() const {
    // An empty list gives 26. With the last gauge at y 66, the next row's top is 106.
    return rows_.empty() ? kFirstRowTop : rows_.back()->gauge()->y() + kRowPitch;
}

TestRow* StationWindow::addRow(const QString& caption) {
    const int top = nextRowTop();
    RowLook look = look_.rows;
    // The width comes from the virtual rowGaugeWidth, so a station can size new rows to the
    // current window.
    look.gaugeWidth = rowGaugeWidth();
    rows_.push_back(std::make_unique<ProgressRow>(content_, top, look, caption));
    ProgressRow* row = rows_.back().get();
    // Each row needs one pitch below its top: a first row at 26 needs a height of 66. Fixed
    // content only ever grows; the other mode sets a minimum height, and the scroll box resizes
    // the content to fit.
    const int needed = top + kRowPitch;
    if (!look_.fixedRowArea.isValid())
        content_->setMinimumHeight(needed);
    else if (content_->height() < needed)
        content_->resize(content_->width(), needed);
    // The 20-pixel vertical margin scrolls the box so that the new gauge and some room below it
    // are visible.
    ScrollBox->ensureWidgetVisible(row->gauge(), 0, 20);
    return row;
}

void StationWindow::clearRows() {
    // Rows are destroyed first, so they delete their own widgets; deleteChildWidgets then finds
    // only what is left over.
    rows_.clear();
    // Anything else a row left behind goes too.
    deleteChildWidgets(content_);
    if (!look_.fixedRowArea.isValid()) {
        content_->setMinimumHeight(0);
        ScrollBox->verticalScrollBar()->setValue(0);
    } else {
        // Fixed content shrinks back to the viewport's height instead of to zero.
        content_->resize(content_->width(), ScrollBox->viewport()->height());
    }
}

void StationWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Every gauge stretches with the window, whether or not the scroll bar shows.
    for (const auto& row : rows_)
        row->setGaugeWidth(rowGaugeWidth());
}

void StationWindow::ClearScrollBoxButtonClick() {
    // Clearing goes through the runner like any command, so the guard decides whether it runs now;
    // the returned flag is ignored.
    run_([this] { clearRows(); }, CommandGuard::Controls::Kept);
}

void StationWindow::showModal(QDialog* dialog) {
    if (!dialog)
        return;
    // The dialog is captured by pointer and shown modally inside the runner.
    run_([dialog] { dialog->exec(); }, CommandGuard::Controls::Kept);
}

void StationWindow::SetupMMClick() {
    showModal(setupForm_);
}

void StationWindow::AboutMMClick() {
    showModal(aboutBox_);
}

void StationWindow::ExitMMClick() {
    close();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // The running command still uses the link: the close waits until it has ended.
    if (closeKept(*guard_, event))
        return;
    // The operator is asked only after the guard lets the close go ahead; a refusal ignores the
    // event, and the window stays open.
    if (!platform_.ask(caption::Confirm, QStringLiteral("Завершить работу программы?"))) {
        event->ignore();
        return;
    }
    // closing() runs only after confirmation, just before the base class accepts the close.
    closing();
    QMainWindow::closeEvent(event);
}

} // namespace kkm::stationcommon
