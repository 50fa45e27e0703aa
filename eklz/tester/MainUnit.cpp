/*
 * The tester's main window builds the menus, the toolbar, the read-only result memo and a status
 * bar carrying a progress bar and a stop button, and sends each guarded menu command through
 * runCommand into the CommandGuard, which runs the EklzTester command on the window thread. The
 * window is also the tester's TesterView: status, progress and result text come back through
 * setStatus, showProgress, setProgress, addResultLine and showResultText. Save and Print work on
 * the result text's lines and on the tester's ReportKind and EklzNumber. FormCreate makes the ini
 * file, the TEklz link and the tester, and must run before the dialogs that take the ini file. A
 * close during a command is held by the guard and turned into a stop request.
 */
#include "MainUnit.h"

#include "AboutUnit.h"
#include "Artwork.h"
#include "DateRangeUnit.h"
#include "NumUnit.h"
#include "ReportPrinter.h"
#include "SessionRangeUnit.h"
#include "SetupUnit.h"
#include "controls/statusbar/zsbStatusBar.h"
#include "core/text/TextFile.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kkm::eklz {

namespace {

constexpr int kStatusBarHeight = 28;

// The toolbar's buttons, drawn from the program's own artwork.
constexpr ToolButtonLook kButtonLook{QSize(), QSize(24, 24)};

} // namespace

TMainForm::TMainForm(const Platform& platform, QWidget* splash, QWidget* parent)
    : QMainWindow(parent), platform_(platform) {
    // The actions and toolbar buttons must exist before wireCommands collects them from the menus
    // and the toolbar.
    buildWindow();
    // Help's contents and Exit stay usable: the close waits for the command's end.
    wireCommands(guard_, this)
        .itemsOf(ActionsMM)
        .itemsOf(EklzReportsMM)
        .itemsOf(HelpMM)
        .buttonsOf(ToolBar)
        .except(ExitMM)
        .except(ContentsMM);
    // The guard's note is kept apart from status_, so the step text the tester last set survives
    // and shows again whenever the note handed over is empty.
    showGuardOn(guard_, this, [this](const QString& note) {
        closeNote_ = note;
        showStatus();
    });
    // FormCreate makes IniFile_, Eklz_ and tester_; it must come before TSetupForm, which is given
    // *IniFile_.
    FormCreate(splash);
    // The dialogs, made once so that they keep the values last entered.
    SetupForm = new TSetupForm(platform_, *IniFile_, this);
    AboutForm = new TAboutForm(this);
    NumForm = new TNumForm(this);
    DateRangeForm = new TDateRangeForm(this);
    SessionRangeForm = new TSessionRangeForm(this);
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate(QWidget* splash) {
    ExePath = platform_.programFolder;
    // ExePath is joined directly with file names in FormCreate, SaveMMClick and ContentsMMClick,
    // so it must end in a slash: "/opt/tester" becomes "/opt/tester/" and the ini file
    // "/opt/tester/TapeProbe.ini".
    if (!ExePath.endsWith(QLatin1Char('/')))
        ExePath += QLatin1Char('/');
    IniFile_ = std::make_unique<IniFile>(ExePath + QStringLiteral("TapeProbe.ini"));
    Eklz_ = std::make_unique<TEklz>(platform_);
    // The tester holds references to the link, the ini file, text_ and this window as its view, so
    // Eklz_ and IniFile_ must be made first and outlive it.
    tester_ = std::make_unique<EklzTester>(platform_, *Eklz_, *IniFile_, text_, *this);
    // The splash is closed only once the window and the tester exist.
    if (splash) {
        splash->close();
        splash->deleteLater();
    }
}

void TMainForm::setStatus(const QString& text) {
    // Stored apart and shown through showStatus, so a pending close note still takes the status
    // line's place.
    status_ = text;
    showStatus();
}

void TMainForm::showProgress(bool shown, int maximum) {
    // Each showing or hiding resets the range and the value, and the bar and the stop button are
    // always shown or hidden together.
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    ProgressBar->setVisible(shown);
    StopButton->setVisible(shown);
}

void TMainForm::setProgress(int position) {
    // The position counts within the range the last showProgress set.
    ProgressBar->setPosition(position);
}

void TMainForm::addResultLine(const QString& line) {
    Memo->appendPlainText(line);
}

void TMainForm::showResultText(const ResultText& text) {
    // A finished report is read from its top.
    Memo->setPlainText(text.lines().join(QLatin1Char('\n')));
    Memo->verticalScrollBar()->setValue(0);
}

void TMainForm::buildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Тестирование ЭКЛЗ"));
    resize(428, 473);
    setMinimumSize(400, 300);

    ActionsMM = addNamedMenu(menuBar(), "ActionsMM", QStringLiteral("Действия"));
    GetStatusMM = addNamedItem(ActionsMM, "GetStatusMM", QStringLiteral("Анализ состояния ЭКЛЗ"));
    EKLZTestMM = addNamedItem(ActionsMM, "EKLZTestMM",
                              QStringLiteral("Тестирование ЭКЛЗ (алгоритм Тальвера)"));
    CloseSessionMM = addNamedItem(ActionsMM, "CloseSessionMM", QStringLiteral("Закрытие смены"));
    RemoveFlagCloseArcMM = addNamedItem(ActionsMM, "RemoveFlagCloseArcMM",
                                        QStringLiteral("Снять флаг закрытия архива"));
    ActionsMM->addSeparator()->setObjectName(QStringLiteral("N3"));
    SaveMM = addNamedItem(ActionsMM, "SaveMM", QStringLiteral("Сохранить как ..."));
    PrintMM = addNamedItem(ActionsMM, "PrintMM", QStringLiteral("Печать"));
    ActionsMM->addSeparator()->setObjectName(QStringLiteral("N6"));
    SetupMM = addNamedItem(ActionsMM, "SetupMM", QStringLiteral("Настройка"));
    ActionsMM->addSeparator()->setObjectName(QStringLiteral("N2"));
    ExitMM = addNamedItem(ActionsMM, "ExitMM", QStringLiteral("Выход"));

    EklzReportsMM = addNamedMenu(menuBar(), "EklzReportsMM", QStringLiteral("Отчеты по ЭКЛЗ"));
    // The short and full items are told apart only by these object names in DateRepMMClick and
    // SessNumRepMMClick, so renaming "ShortOnDateRepMM" or "ShortOnSessionRepMM" turns that item
    // into the full report.
    FullOnDateRepMM =
        addNamedItem(EklzReportsMM, "FullOnDateRepMM", QStringLiteral("Полный по датам"));
    ShortOnDateRepMM =
        addNamedItem(EklzReportsMM, "ShortOnDateRepMM", QStringLiteral("Краткий по датам"));
    FullOnSessionRepMM =
        addNamedItem(EklzReportsMM, "FullOnSessionRepMM", QStringLiteral("Полный по номерам смен"));
    ShortOnSessionRepMM = addNamedItem(EklzReportsMM, "ShortOnSessionRepMM",
                                       QStringLiteral("Краткий по номерам смен"));
    EklzReportsMM->addSeparator()->setObjectName(QStringLiteral("N4"));
    SessionItogsMM =
        addNamedItem(EklzReportsMM, "SessionItogsMM", QStringLiteral("Запрос итогов смены"));
    KLItogsMM =
        addNamedItem(EklzReportsMM, "KLItogsMM", QStringLiteral("Запрос контрольной ленты"));
    GetDocMM = addNamedItem(EklzReportsMM, "GetDocMM", QStringLiteral("Запрос документа"));

    HelpMM = addNamedMenu(menuBar(), "HelpMM", QStringLiteral("Справка"));
    ContentsMM = addNamedItem(HelpMM, "ContentsMM", QStringLiteral("Содержание"));
    AboutMM = addNamedItem(HelpMM, "AboutMM", QStringLiteral("О программе"));

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->addSeparator();
    GetStatBtn = addToolButton(ToolBar, "GetStatBtn", ToolIcon(0),
                               QStringLiteral("Анализ состояния"), kButtonLook);
    ToolBar->addSeparator();
    SaveBtn = addToolButton(ToolBar, "SaveBtn", ToolIcon(1), QStringLiteral("Сохранить как ..."),
                            kButtonLook);
    PrintBtn =
        addToolButton(ToolBar, "PrintBtn", ToolIcon(2), QStringLiteral("Печать"), kButtonLook);
    ToolBar->addSeparator();
    SetupBtn =
        addToolButton(ToolBar, "SetupBtn", ToolIcon(3), QStringLiteral("Настройка"), kButtonLook);
    addToolBar(Qt::TopToolBarArea, ToolBar);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Memo = new QPlainTextEdit(central);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // No wrapping and a fixed-width font keep each result line on one row with its characters
    // lined up in columns.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    Memo->setFont(mono);
    layout->addWidget(Memo, 1);

    StatusBar = new TzsbStatusBar(central);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // This single panel, index 0, is the one statusText reads and showStatus writes.
    TzsbStatusPanel* panel = StatusBar->Panels().Add();
    panel->SetWidth(50);
    panel->SetBevel(pbsSunkenBorder);
    StatusBar->SetSizeGrip(true);
    StatusBar->SetUseSystemFont(true);
    // Tall enough for the progress bar (top 8, 13 high) and the Stop button (top 5, 18 high),
    // with the button's margin below it too.
    StatusBar->setMinimumHeight(kStatusBarHeight);
    layout->addWidget(StatusBar);
    // The bar and the stop button sit on the status bar without a layout; placeStatusChildren sets
    // their geometry when the window is shown and, through the event filter installed below, on
    // each status bar resize.
    ProgressBar = new GaugeBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, EklzTester::ProgressMax);
    ProgressBar->hide();
    StopButton = new QToolButton(StatusBar);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setText(QStringLiteral("X"));
    StopButton->setToolTip(QStringLiteral("Отмена"));
    StopButton->setAutoRaise(true);
    StopButton->hide();
    StatusBar->installEventFilter(this);
    setCentralWidget(central);

    connect(GetStatusMM, &QAction::triggered, this, &TMainForm::GetStatusMMClick);
    connect(GetStatBtn, &QToolButton::clicked, this, &TMainForm::GetStatusMMClick);
    connect(EKLZTestMM, &QAction::triggered, this, &TMainForm::EKLZTestMMClick);
    connect(CloseSessionMM, &QAction::triggered, this, &TMainForm::CloseSessionMMClick);
    connect(RemoveFlagCloseArcMM, &QAction::triggered, this, &TMainForm::RemoveFlagCloseArcMMClick);
    connect(SaveMM, &QAction::triggered, this, &TMainForm::SaveMMClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TMainForm::SaveMMClick);
    connect(PrintMM, &QAction::triggered, this, &TMainForm::PrintMMClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TMainForm::PrintMMClick);
    connect(SetupMM, &QAction::triggered, this, &TMainForm::SetupMMClick);
    connect(SetupBtn, &QToolButton::clicked, this, &TMainForm::SetupMMClick);
    connect(ExitMM, &QAction::triggered, this, &TMainForm::ExitMMClick);
    // Both date items share one slot; the lambda captures the action so DateRepMMClick can read
    // its object name.
    for (QAction* a : {FullOnDateRepMM, ShortOnDateRepMM})
        connect(a, &QAction::triggered, this, [this, a] { DateRepMMClick(a); });
    for (QAction* a : {FullOnSessionRepMM, ShortOnSessionRepMM})
        connect(a, &QAction::triggered, this, [this, a] { SessNumRepMMClick(a); });
    connect(SessionItogsMM, &QAction::triggered, this, &TMainForm::SessionItogsMMClick);
    connect(KLItogsMM, &QAction::triggered, this, &TMainForm::KLItogsMMClick);
    connect(GetDocMM, &QAction::triggered, this, &TMainForm::GetDocMMClick);
    connect(ContentsMM, &QAction::triggered, this, &TMainForm::ContentsMMClick);
    connect(AboutMM, &QAction::triggered, this, &TMainForm::AboutMMClick);
    connect(StopButton, &QToolButton::clicked, this, &TMainForm::StopButtonClick);
}

QString TMainForm::statusText() const {
    // Reads what the panel shows, which is the close note while a close waits, not status_.
    return StatusBar->Panels()[0]->Text();
}

void TMainForm::showStatus() {
    // While a close waits for the command, the status line says so in place of the step.
    StatusBar->Panels()[0]->SetText(closeNote_.isEmpty() ? status_ : closeNote_);
}

// Worked numbers for a 428-wide status bar: the bar runs from x 112, 428 − 112 − 59 = 257 wide;
// the stop button sits at x 372, 23 wide, ending at 395 and leaving 33 pixels at the right edge.
// Below a width of 191 the bar keeps its minimum of 20 and overlaps the button.
void TMainForm::placeStatusChildren() {
    const int w = StatusBar->width();
    ProgressBar->setGeometry(112, 8, std::max(20, w - 112 - 59), 13);
    StopButton->setGeometry(w - 56, 5, 23, 18);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StatusBar && event->type() == QEvent::Resize)
        placeStatusChildren();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::runCommand(const std::function<void()>& command) {
    // Every guarded command goes through here; Exit and Contents call their handlers directly and
    // stay outside the guard.
    guard_.run(command);
}

void TMainForm::GetStatusMMClick() {
    runCommand([this] { tester_->GetStatusCommand(); });
}

void TMainForm::EKLZTestMMClick() {
    runCommand([this] { tester_->ArchiveTestCommand(); });
}

void TMainForm::CloseSessionMMClick() {
    // The operator number dialog runs inside the guarded command, so it counts as part of the
    // running command; a Cancel ends the command without touching the EKLZ.
    runCommand([this] {
        // NumForm is shared by four commands, so the title is set on each use, while the spin box
        // keeps the value last entered.
        NumForm->setWindowTitle(QStringLiteral("Номер оператора"));
        if (NumForm->run())
            tester_->CloseSessionCommand(NumForm->NumSpin->value());
    });
}

void TMainForm::RemoveFlagCloseArcMMClick() {
    runCommand([this] { tester_->RemoveArchiveClosedFlagCommand(); });
}

void TMainForm::report(const ReportRequest& request) {
    tester_->ReportCommand(request);
}

void TMainForm::DateRepMMClick(QObject* sender) {
    runCommand([this, sender] {
        if (!DateRangeForm->run())
            return;
        ReportRequest r;
        r.command = ReportType::ByDates;
        // Only the short item's name gives a short report; a null sender or any other name gives
        // the full one.
        r.shortReport = sender && sender->objectName() == QLatin1String("ShortOnDateRepMM");
        r.from = DateRangeForm->BeginEdit->date();
        r.to = DateRangeForm->EndEdit->date();
        report(r);
    });
}

void TMainForm::SessNumRepMMClick(QObject* sender) {
    runCommand([this, sender] {
        if (!SessionRangeForm->run())
            return;
        ReportRequest r;
        r.command = ReportType::BySessions;
        r.shortReport = sender && sender->objectName() == QLatin1String("ShortOnSessionRepMM");
        r.first = SessionRangeForm->BeginSpin->value();
        r.last = SessionRangeForm->EndSpin->value();
        report(r);
    });
}

namespace {
// Sets only the command and the number, so shortReport stays false and the date and session range
// keep their defaults for the three one-number commands.
ReportRequest numbered(ReportType command, int number) {
    ReportRequest r;
    r.command = command;
    r.number = number;
    return r;
}
} // namespace

void TMainForm::SessionItogsMMClick() {
    runCommand([this] {
        NumForm->setWindowTitle(QStringLiteral("Номер смены"));
        if (NumForm->run())
            report(numbered(ReportType::SessionTotals, NumForm->NumSpin->value()));
    });
}

void TMainForm::KLItogsMMClick() {
    runCommand([this] {
        NumForm->setWindowTitle(QStringLiteral("Номер смены"));
        if (NumForm->run())
            report(numbered(ReportType::ControlTape, NumForm->NumSpin->value()));
    });
}

void TMainForm::GetDocMMClick() {
    runCommand([this] {
        NumForm->setWindowTitle(QStringLiteral("Номер КПК"));
        if (NumForm->run())
            report(numbered(ReportType::Document, NumForm->NumSpin->value()));
    });
}

void TMainForm::SaveMMClick() {
    runCommand([this] {
        // Without a prompter there is no way to ask for a path, so nothing is saved.
        if (!platform_.prompter)
            return;
        const QString path = platform_.prompter->saveFileName(
            QStringLiteral("Сохранить как"), ExePath + SaveFileName(tester_->EklzNumber),
            QStringLiteral("Текстовый файл (*.txt)"), defaultSuffix(QStringLiteral("txt")));
        if (path.isEmpty())
            return;
        QString text;
        // Each line, the last included, ends with a newline, unlike the memo's text, which has no
        // newline after its last line.
        for (const QString& line : text_.lines())
            text += line + QLatin1Char('\n');
        QString error;
        // A failure is told with the native form of the path and the writer's error text.
        if (!writeFileAtomic(path, encodeDiskText(text), &error))
            platform_.tell(caption::Error,
                           QStringLiteral("Не удалось сохранить файл ") +
                               QDir::toNativeSeparators(path) + QStringLiteral(":\n") + error,
                           MessageIcon::Error);
    });
}

int TMainForm::printTo(QPagedPaintDevice& device) const {
    // Both the layout and the rows come from ReportKind, so the printed form follows the last
    // command that set it, applied to the current result lines.
    const int kind = tester_->ReportKind;
    return PaintReport(device, ReportLayoutFor(kind), PrintRows(kind, text_.lines()));
}

void TMainForm::PrintMMClick() {
    runCommand([this] {
        // With no report kind set there is nothing to lay out, so the user is told and no printer
        // is made.
        if (tester_->ReportKind == rkNone) {
            platform_.tell(
                QStringLiteral("Проба ЭКЛЗ"),
                QStringLiteral("Нет данных или подготовлены не все данные\nдля построения "
                               "печатного отчета."),
                MessageIcon::Information);
            return;
        }
        const ReportLayout layout = ReportLayoutFor(tester_->ReportKind);
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(layout.title);
        QPrintPreviewDialog preview(&printer, this);
        preview.setObjectName(QStringLiteral("PreviewDialog"));
        preview.setWindowTitle(layout.title);
        // The preview asks for a paint each time it redraws, so printTo runs again on the current
        // text each time; the connection ends with the preview at the end of this scope.
        connect(&preview, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* p) { printTo(*p); });
        preview.exec();
    });
}

void TMainForm::SetupMMClick() {
    runCommand([this] { SetupForm->exec(); });
}

void TMainForm::ExitMMClick() {
    // Goes through closeEvent, so Exit during a command is held like the close box.
    close();
}

void TMainForm::ContentsMMClick() {
    const QString path = ExePath + QStringLiteral("Help/TapeProbe.html");
    // Checked first so a missing help file gets its own message with the full path rather than
    // only a failed open.
    if (!QFileInfo::exists(path)) {
        platform_.tell(caption::Error,
                       QStringLiteral("Файл справки не найден:\n") + QDir::toNativeSeparators(path),
                       MessageIcon::Error);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось открыть справку:\n") +
                           QDir::toNativeSeparators(path),
                       MessageIcon::Error);
}

void TMainForm::AboutMMClick() {
    runCommand([this] { AboutForm->exec(); });
}

void TMainForm::StopButtonClick() {
    // The click is seen only while the running command lets the window process its messages in
    // EklzOnProgress; it only sets the link's stop flag.
    Eklz_->StopRequested = true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A command still uses the link: stop its report and close when it has ended.
    if (closeKept(guard_, event)) {
        // The tester is asked to stop as well, so a command that has not yet reached its next
        // report line or page stops there and no later report starts unstopped.
        tester_->requestStop();
        return;
    }
    // No command is running, so the window closes at once.
    QMainWindow::closeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Placed again here because the status bar can reach its shown width before any resize reaches
    // the filter.
    placeStatusChildren();
    // Centred only on the first showing, so a window the user moved keeps its place when shown
    // again.
    if (!centred_) {
        centred_ = true;
        centreOnScreen(*this);
    }
}

} // namespace kkm::eklz
