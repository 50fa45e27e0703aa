/*
 * Builds and drives the firmware service's main window. The constructor opens the build's INI
 * file, creates DeskCommands with this window as its DeskView, lays out a fixed-size client with a
 * status label and a gauge, and adds the menus, whose actions only forward to the commands or open
 * the modal dialogs. While a command runs, DeskCommands reports progress through showIndicators,
 * which skips work that has not changed. The shared guard disables the menu items and holds a
 * close until the command ends.
 */
#include "MainUnit.h"

#include "controls/common/Color.h"
#include "controls/common/FitText.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace kkm::firmwaredesk {

namespace {
// The client is 367 by 152 with the status bar's 19 pixels taken off, so the central widget and
// its bevel are 367 by 133.
constexpr int kClientWidth = 367;
constexpr int kClientHeight = 152;
constexpr int kStatusHeight = 19;
} // namespace

TMainForm::TMainForm(const DeskProfile& profile, const Platform& platform, ComparisonReport& report,
                     QWidget* parent)
    : QMainWindow(parent), profile_(profile), platform_(platform) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(profile.caption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // FormCreate: the INI file of the build in the program folder, and the commands with their
    // programmer link, whose progress moves the gauge through the commands' indicators.
    ini_ = std::make_unique<IniFile>(QDir(platform.programFolder).filePath(profile.iniFile));
    // Needs *ini_, so ini_ is created first; as unique_ptr members declared in that order,
    // commands_ is also destroyed before the INI file it uses.
    commands_ = std::make_unique<DeskCommands>(profile, platform, *ini_, report, *this);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(client);

    Bevel1 = new QFrame(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusHeight);

    StatLabel = new QLabel(client);
    StatLabel->setObjectName(QStringLiteral("StatLabel"));
    StatLabel->setTextFormat(Qt::PlainText);
    QFont bold = StatLabel->font();
    bold.setBold(true);
    StatLabel->setFont(bold);
    // The label ends 2 pixels above the gauge's top at 104: with a statLabelTop of 16 its height
    // is 104 - 16 - 2 = 86.
    StatLabel->setGeometry(16, profile.statLabelTop, kClientWidth - 32,
                           104 - profile.statLabelTop - 2);
    StatLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both the label and the gauge start hidden, and showIndicators sets their visibility.
    StatLabel->hide();

    Gauge = new GaugeBar(client);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setGeometry(16, 104, 337, 17);
    Gauge->setTextVisible(false);
    QPalette gp = Gauge->palette();
    gp.setColor(QPalette::Highlight, colorFromBgr(0xFF0000)); // clBlue
    Gauge->setPalette(gp);
    Gauge->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusHeight);
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("Panel0"));
    panel->setFixedWidth(50);
    StatusBar1->addWidget(panel);
    setStatusBar(StatusBar1);
    // While a close is held, the guard's note goes to the status bar.
    showGuardOn(commands_->guard(), this, statusBarNote(StatusBar1));

    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(menu);
    // slot is deduced per call, so each TMainForm member slot can be connected to the item's
    // triggered signal.
    auto addItem = [this](QMenu* m, const char* name, const QString& title, auto slot) {
        QAction* a = addNamedItem(m, name, title);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    FileMM = addNamedMenu(menu, "FileMM", QStringLiteral("Файл"));
    SetupMM = addItem(FileMM, "SetupMM", QStringLiteral("Настройка"), &TMainForm::SetupMMClick);
    FileMM->addSeparator();
    ExitMM = addItem(FileMM, "ExitMM", QStringLiteral("Выход"), &TMainForm::ExitMMClick);
    ActionMM = addNamedMenu(menu, "ActionMM", QStringLiteral("Верификация ПО"));
    CompROMMM = addItem(ActionMM, "CompROMMM", QStringLiteral("Сравнение ПО СП"),
                        &TMainForm::CompROMMMClick);
    CompCPUMM = addItem(ActionMM, "CompCPUMM", QStringLiteral("Сравнение ПО процессора СП"),
                        &TMainForm::CompCPUMMClick);
    CompBFP = addItem(ActionMM, "CompBFP", QStringLiteral("Сравнение программы БФП"),
                      &TMainForm::CompBFPClick);
    ActionMM->addSeparator();
    ReportMM = addItem(ActionMM, "ReportMM", QStringLiteral("Отчет о сравнении"),
                       &TMainForm::ReportMMClick);
    ServiceMM = addNamedMenu(menu, "ServiceMM", QStringLiteral("Сервис"));
    ReadROM =
        addItem(ServiceMM, "ReadROM", QStringLiteral("Чтение ПО СП"), &TMainForm::ReadROMClick);
    ReadCPU = addItem(ServiceMM, "ReadCPU", QStringLiteral("Чтение ПО процессора СП"),
                      &TMainForm::ReadCPUClick);
    RestoreMM = addItem(ServiceMM, "RestoreMM", profile.restoreCaption, &TMainForm::RestoreMMClick);
    // Only builds whose profile allows journal erasing get this item; elsewhere ClearEM_MM stays
    // nullptr.
    if (profile.journalErase) {
        ServiceMM->addSeparator();
        ClearEM_MM = addItem(ServiceMM, "ClearEM_MM", QStringLiteral("Стереть микросхему ЭЖ"),
                             &TMainForm::ClearEM_MMClick);
    }
    HelpMM = addNamedMenu(menu, "HelpMM", QStringLiteral("Справка"));
    HelpContentsMM = addItem(HelpMM, "HelpContentsMM", QStringLiteral("О программе"),
                             &TMainForm::HelpContentsMMClick);

    // Exit stays usable: the close waits for the command's end.
    wireCommands(commands_->guard(), this)
        .itemsOf(FileMM)
        .itemsOf(ActionMM)
        .itemsOf(ServiceMM)
        .itemsOf(HelpMM)
        .except(ExitMM);

    // The window is fixed at the size its menu, client and status bar lay out to, and it is
    // centred only once that final size is known.
    adjustSize();
    setFixedSize(sizeHint());
    centreOnScreen(*this);
}

TMainForm::~TMainForm() = default;

void TMainForm::showIndicators(const DeskIndicators& ind) {
    // A long read moves only the gauge at every block, between a block's last byte and the next
    // request: then the gauge alone is moved, and the rest is set again only when it changes.
    if (shown_ && StatLabel->size() == fittedSize_) {
        // Copies the last shown state with the new gauge position. If that copy equals the new
        // state, the gauge position is the only difference. Example: the last state has text "A"
        // at position 10 and the new one has "A" at 11; only the gauge moves to 11. The label must
        // also still have the size it was fitted at, because otherwise the text needs fitting
        // again.
        DeskIndicators moved = *shown_;
        moved.gaugePos = ind.gaugePos;
        if (moved == ind) {
            Gauge->setPosition(ind.gaugePos);
            shown_->gaugePos = ind.gaugePos;
            return;
        }
    }
    shown_ = ind;
    QString text = ind.statText;
    // Step texts may use CRLF line ends; they become single newlines before wrapping.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The step texts run to four lines: each line wraps at the label's width, in a smaller size
    // when the text would otherwise reach the gauge below.
    // The text is fitted again, and the colour set, only when they change.
    if (text != fittedText_ || StatLabel->size() != fittedSize_) {
        QFont bold = font();
        bold.setBold(true);
        fitWrappedText(StatLabel, text, bold, StatLabel->width(), StatLabel->height(), 7.0);
        fittedText_ = text;
        fittedSize_ = StatLabel->size();
    }
    // The colours are BGR values, with red in the low byte: 0x0000FF is red and 0x008000 is green.
    // Any other StatColor shows black.
    uint32_t bgr = 0x000000;
    if (ind.statColor == StatColor::Green)
        bgr = 0x008000; // clGreen
    else if (ind.statColor == StatColor::Red)
        bgr = 0x0000FF; // clRed
    // The palette is replaced only on a real change, so a steady colour does not trigger a repaint
    // at every step.
    if (StatLabel->palette().color(QPalette::WindowText) != colorFromBgr(bgr)) {
        QPalette p = StatLabel->palette();
        p.setColor(QPalette::WindowText, colorFromBgr(bgr));
        StatLabel->setPalette(p);
    }
    StatLabel->setVisible(ind.statVisible);
    // A maximum below the minimum is raised to it: a minimum of 0 with a maximum of -1 gives the
    // range 0..0.
    Gauge->setRange(ind.gaugeMin, std::max(ind.gaugeMin, ind.gaugeMax));
    Gauge->setPosition(ind.gaugePos);
    Gauge->setVisible(ind.gaugeVisible);
}

void TMainForm::showModal(QDialog* dialog) {
    // Does nothing when the dialog has not been handed over yet, or while a command runs.
    if (dialog && !commands_->busy())
        dialog->exec();
}

void TMainForm::SetupMMClick() {
    showModal(setupForm_);
}

void TMainForm::ExitMMClick() {
    close();
}

void TMainForm::ReportMMClick() {
    showModal(reportForm_);
}

void TMainForm::HelpContentsMMClick() {
    showModal(aboutBox_);
}

void TMainForm::CompROMMMClick() {
    commands_->CompROM();
}

void TMainForm::CompCPUMMClick() {
    commands_->CompCPU();
}

void TMainForm::CompBFPClick() {
    commands_->CompBFP();
}

void TMainForm::ReadROMClick() {
    commands_->ReadROM();
}

void TMainForm::ReadCPUClick() {
    commands_->ReadCPU();
}

void TMainForm::RestoreMMClick() {
    commands_->Restore();
}

void TMainForm::ClearEM_MMClick() {
    commands_->ClearEM();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The running command still uses its links: the close waits until it has ended.
    if (closeKept(commands_->guard(), event))
        return;
    QMainWindow::closeEvent(event);
}

} // namespace kkm::firmwaredesk
