/*
 * Runs the fiscal memory viewer's main window. A read runs under guard_, which disables the menus
 * and toolbar and holds a close until the read ends. The read is a BfpReadCommand on the stack of
 * readBfp, and reader_ points at it only for that call, so the stop button and a close can reach
 * it. ReadView routes the command's steps into the status bar, the gauge and the memo. The image
 * it fills is image_, which the window also decodes into the memo, saves as raw bytes or report
 * text, and loads from a .bin file.
 */
#include "fiscalview/main/MainUnit.h"

#include "controls/common/Color.h"
#include "controls/statusbar/zsbStatusBar.h"
#include "core/fiscal/BfpReport.h"
#include "core/text/TextFile.h"
#include "fiscalview/main/NastrUnit.h"
#include "forms/about/About.h"
#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"
#include "forms/common/WindowPlace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kkm::fiscalview {

const QString TMainForm::kIniFile = QStringLiteral("FiscalView.ini");
const QString TMainForm::kIniSection = QStringLiteral("Общие");
const QString TMainForm::kIniPort = QStringLiteral("НомерПорта");
const QString TMainForm::kSaveFilter =
    QStringLiteral("Текстовые файлы (*.txt);;Бинарные файлы (*.bin);;Все файлы (*.*)");
const QString TMainForm::kOpenFilter = QStringLiteral("Бинарные файлы (*.bin)");

// The read's step texts and gauge in the status bar, its report in the memo.
class TMainForm::ReadView : public BfpReadView {
public:
    explicit ReadView(TMainForm& form) : form_(form) {}
    void setStatus(const QString& text) override {
        // The step text is stored even while a close note is shown, so it reappears once the note
        // is cleared.
        form_.status_ = text;
        form_.showStatus();
    }
    void showGauge(int minimum, int maximum) override {
        form_.Gauge->setRange(minimum, maximum);
        form_.Gauge->setValue(minimum);
        form_.placeGauge();
        form_.Gauge->show();
        // repaint draws at once instead of waiting for the event loop, so the gauge appears before
        // the read goes on.
        form_.StatusBar->repaint();
        form_.Gauge->repaint();
    }
    void setGaugePosition(int position) override {
        form_.Gauge->setPosition(position);
        // A close asked for before the block loop began ends the loop now.
        if (form_.guard_.closePending() && form_.reader_)
            form_.reader_->Stop();
    }
    void hideGauge() override { form_.Gauge->hide(); }
    // The register has its program back: the window is usable again before the report is made
    // and the closing box is shown, not only once the box is closed.
    void readDone() override {
        form_.guard_.workDone();
        form_.Gauge->hide();
        // Without a running reader, the report gets an empty BfpUnsteady.
        form_.showReport(form_.reader_ ? form_.reader_->unsteady() : BfpUnsteady());
    }

private:
    TMainForm& form_;
};

namespace {

QString programFolder(const Platform& platform) {
    QString folder = platform.programFolder;
    // A non-empty folder gets a trailing slash: "C:/Prog" becomes "C:/Prog/". An empty folder
    // stays empty, so the INI path is just "FiscalView.ini".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

TMainForm::TMainForm(const Platform& platform, const FiscalViewProfile& profile, QWidget* parent)
    : QMainWindow(parent), platform_(platform), profile_(profile),
      ini_(programFolder(platform) + kIniFile) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(profile_.caption);
    resize(398, 405);
    setMinimumSize(150, 150);

    FileMM = addNamedMenu(menuBar(), "FileMM", QStringLiteral("Файл"));
    OpenMM = addNamedItem(FileMM, "OpenMM", QStringLiteral("Открыть"));
    SaveMM = addNamedItem(FileMM, "SaveMM", QStringLiteral("Сохранить "));
    FileMM->addSeparator();
    ExitMM = addNamedItem(FileMM, "ExitMM", QStringLiteral("Выход"));
    ActionMM = addNamedMenu(menuBar(), "ActionMM", QStringLiteral("Действия"));
    ReadBFPMM = addNamedItem(ActionMM, "ReadBFPMM", QStringLiteral("Чтение БФП"));
    NastrMM = addNamedItem(ActionMM, "NastrMM", QStringLiteral("Настройка"));
    HelpMM = addNamedMenu(menuBar(), "HelpMM", QStringLiteral("Справка"));
    AboutMM = addNamedItem(HelpMM, "AboutMM", QStringLiteral("О программе"));

    Toolbar971 = addToolBar(QStringLiteral("Toolbar971"));
    Toolbar971->setObjectName(QStringLiteral("Toolbar971"));
    Toolbar971->setMovable(false);
    SaveButton = addToolButton(Toolbar971, "SaveButton", QStyle::SP_DialogSaveButton,
                               QStringLiteral("Сохранить"));
    // The open button gets an empty tooltip.
    OpenButton = addToolButton(Toolbar971, "OpenButton", QStyle::SP_DialogOpenButton, QString());
    Toolbar971->addSeparator();
    ReadBfpButton = addToolButton(Toolbar971, "ReadBfpButton", QStyle::SP_ArrowDown,
                                  QStringLiteral("Чтение БФП"));
    StopButton = addToolButton(Toolbar971, "StopButton", QStyle::SP_BrowserStop,
                               QStringLiteral("Остановить"));
    // Starts disabled because no read is running yet.
    StopButton->setEnabled(false);
    Toolbar971->addSeparator();
    NastrButton = addToolButton(Toolbar971, "NastrButton", QStyle::SP_FileDialogDetailedView,
                                QStringLiteral("Настройка"));
    AboutButton = addToolButton(Toolbar971, "AboutButton", QStyle::SP_MessageBoxInformation,
                                QStringLiteral("О программе"));
    Toolbar971->addSeparator();
    ExitButton = addToolButton(Toolbar971, "ExitButton", QStyle::SP_DialogCloseButton,
                               QStringLiteral("Выход"));

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    Memo->setFont(mono);
    StatusBar = new TzsbStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    for (int width : {170, 161, 50})
        StatusBar->Panels().Add()->SetWidth(width);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(Memo, 1);
    column->addWidget(StatusBar);
    setCentralWidget(client);

    // The gauge is a child of the status bar outside any layout, so placeGauge positions it by
    // hand on every resize and every showGauge.
    Gauge = new GaugeBar(StatusBar);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setTextVisible(false);
    Gauge->setFixedSize(151, 12);
    Gauge->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                       "QProgressBar::chunk { background: %1; }")
            .arg(colorFromBgr(0xFF0000).name()));
    Gauge->hide();
    // The returned wiring is kept so that ToggleControls can switch all the wired menus, items and
    // buttons together.
    commands_ = &wireCommands(guard_, this)
                     .wholeMenu(FileMM)
                     .wholeMenu(ActionMM)
                     .wholeMenu(HelpMM)
                     .itemsOf(FileMM)
                     .itemsOf(ActionMM)
                     .itemsOf(HelpMM)
                     .buttonsOf(Toolbar971)
                     .stop(StopButton);
    showGuardOn(guard_, this, [this](const QString& note) {
        closeNote_ = note;
        showStatus();
    });

    connect(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveMMClick);
    connect(SaveMM, &QAction::triggered, this, &TMainForm::SaveMMClick);
    connect(OpenButton, &QToolButton::clicked, this, &TMainForm::OpenMMClick);
    connect(OpenMM, &QAction::triggered, this, &TMainForm::OpenMMClick);
    connect(ReadBfpButton, &QToolButton::clicked, this, &TMainForm::ReadBFPMMClick);
    connect(ReadBFPMM, &QAction::triggered, this, &TMainForm::ReadBFPMMClick);
    connect(StopButton, &QToolButton::clicked, this, &TMainForm::StopButtonClick);
    connect(NastrButton, &QToolButton::clicked, this, &TMainForm::NastrMMClick);
    connect(NastrMM, &QAction::triggered, this, &TMainForm::NastrMMClick);
    connect(AboutButton, &QToolButton::clicked, this, &TMainForm::AboutMMClick);
    connect(AboutMM, &QAction::triggered, this, &TMainForm::AboutMMClick);
    connect(ExitButton, &QToolButton::clicked, this, &TMainForm::ExitMMClick);
    connect(ExitMM, &QAction::triggered, this, &TMainForm::ExitMMClick);
}

TMainForm::~TMainForm() = default;

int TMainForm::portNumber() const {
    // Reads the INI value each time it is called, with port 1 when the key is missing.
    return ini_.ReadInteger(kIniSection, kIniPort, 1);
}

QStringList TMainForm::reportLines() const {
    const QString text = Memo->toPlainText();
    // An empty memo gives an empty list, because splitting an empty text would give one empty
    // line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TMainForm::showReport(const BfpUnsteady& unsteady) {
    // Totals with the decimal separator of the machine's regional settings, not of the language
    // the windows speak.
    const QStringList lines =
        unsteady.reportHead() + DecodeBFP(image_, QLocale::system().decimalPoint().at(0));
    Memo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainForm::placeGauge() {
    // Needs at least two panels, because the gauge lives in panel 1.
    if (StatusBar->Panels().Count() < 2)
        return;
    const Rect r = StatusBar->Panels()[1]->PanelRect();
    // Centres the gauge in panel 1. For a 19-pixel panel and a 12-pixel gauge, y = top + 3. A
    // negative y is clamped to 0.
    const int y = r.top + (r.height() - Gauge->height()) / 2;
    Gauge->move(r.left + (r.width() - Gauge->width()) / 2, y < 0 ? 0 : y);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show centres the window and schedules the warning.
    if (!activated_) {
        activated_ = true;
        // The warning at the start is centred on this window, as every box of the program.
        centreOnScreen(*this);
        // The zero-delay timer shows the warning on the next event loop pass, once the window is
        // already on screen.
        QTimer::singleShot(0, this, &TMainForm::FormActivate);
    }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeGauge();
}

void TMainForm::FormActivate() {
    // Also shown again after the settings dialog or the About box closes, because both handlers
    // call FormActivate.
    platform_.tell(
        caption::Information,
        QStringLiteral("Внимание! В процессе чтения БФП в ЦП ККМ\r\nзагружается сервисное ПО. "
                       "Если процесс чтения будет\r\nпрерван, то кассовое ПО необходимо "
                       "восстановить\r\nпри помощи программы %1.")
            .arg(profile_.repairProgram),
        MessageIcon::Information);
}

void TMainForm::ToggleControls(bool Enable) {
    commands_->setEnabled(Enable);
}

void TMainForm::ExitMMClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (closeKept(guard_, event)) {
        // The read needs the port and the settings to the end: it is stopped, the program goes
        // back into the CPU, and the window closes then.
        if (reader_)
            reader_->Stop();
        return;
    }
    // When nothing holds the close, the window closes at once.
    event->accept();
}

void TMainForm::ReadBFPMMClick() {
    guard_.run([this] { readBfp(); });
}

void TMainForm::readBfp() {
    Memo->clear();
    // Lets the cleared memo paint before the read takes over.
    platform_.processEvents();

    ReadView view(*this);
    BfpReadSettings settings;
    settings.pins = profile_.pins;
    settings.programmerProfile = profile_.programmerProfile;
    // The port is read from the INI file when the read asks for it, not when the read starts.
    settings.portNumber = [this] { return portNumber(); };
    // With the 52TR profile, this reads: командой "Запись программного обеспечения в ККМ"
    // программы FirmwareDesk52TR.exe.
    settings.programWriter = QStringLiteral("командой \"%1\" программы %2")
                                 .arg(profile_.repairCommand, profile_.repairProgram);
    settings.model = profile_.registerModel;
    settings.program = profile_.programName;
    BfpReadCommand reader(platform_, settings, image_, view);
    // reader lives only for this call, so reader_ is cleared as soon as ReadBfp returns, and later
    // Stop calls find no reader.
    reader_ = &reader;
    reader.ReadBfp();
    reader_ = nullptr;

    // The gauge is hidden here as well as in readDone, so it never stays visible after the read
    // returns.
    Gauge->hide();
}

void TMainForm::showStatus() {
    // While a close waits for the read, the status line says so in place of the step.
    StatusBar->Panels()[0]->SetText(closeNote_.isEmpty() ? status_ : closeNote_);
}

void TMainForm::StopButtonClick() {
    // With no read running, the button does nothing.
    if (reader_)
        reader_->Stop();
}

QString TMainForm::savedName(const QString& chosen, int filter) {
    // Filter 2 gives ".bin" and any other filter gives ".txt". The extension is appended unless
    // the name already contains it anywhere: "report" becomes "report.txt", while "a.txt" and
    // "a.txt.old" stay unchanged.
    const QString extension = filter == 2 ? QStringLiteral(".bin") : QStringLiteral(".txt");
    return chosen.contains(extension) ? chosen : chosen + extension;
}

void TMainForm::SaveMMClick() {
    // Ignored while a read runs or when there is no prompter to ask for a name.
    if (busy() || !platform_.prompter)
        return;
    // The extension is added in the dialog, so that it asks before it replaces that file.
    const SaveChoice choice = platform_.prompter->saveFile(
        QStringLiteral("Сохранить"), platform_.programFolder, kSaveFilter, &TMainForm::savedName);
    if (choice.path.isEmpty())
        return;
    const QString& name = choice.path;
    QString error;
    bool ok;
    // Filter 2 writes the raw image bytes; any other filter writes the memo's report text.
    if (choice.filter == 2) {
        // The image and the report hold the fiscalisation passwords.
        ok = writeFileAtomic(name, image_.bytes(), &error, FileAccess::OwnerOnly);
    } else {
        QString text;
        // Every line ends in CRLF, the last one included.
        for (const QString& line : reportLines())
            text += line + QStringLiteral("\r\n");
        ok = writeTextFileAtomic(name, text, &error, FileAccess::OwnerOnly);
    }
    if (!ok)
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось записать файл %1: %2")
                           .arg(QDir::toNativeSeparators(name), error),
                       MessageIcon::Error);
}

void TMainForm::OpenMMClick() {
    if (busy() || !platform_.prompter)
        return;
    const QString name = platform_.prompter->openFileName(QStringLiteral("Открыть"),
                                                          platform_.programFolder, kOpenFilter);
    if (name.isEmpty())
        return;
    // The memo is cleared before the read, so a failed open leaves it empty even though image_
    // keeps its old bytes.
    Memo->clear();
    QByteArray bytes;
    // A file that cannot be read whole leaves the image as it was; a longer one counts up to the
    // image's size.
    if (!readFileStart(name, BfpImage::kSize, &bytes) || !image_.setBytes(bytes)) {
        platform_.tell(caption::Information,
                       QStringLiteral("Ошибка открытия файла ") + QDir::toNativeSeparators(name),
                       MessageIcon::Information);
        return;
    }
    // A loaded file comes from no read, so its report head is built from an empty BfpUnsteady.
    showReport(BfpUnsteady());
}

void TMainForm::NastrMMClick() {
    // Ignored while a read runs, and before the settings dialog has been handed over.
    if (busy() || !nastrForm_)
        return;
    nastrForm_->exec();
    FormActivate();
}

void TMainForm::AboutMMClick() {
    // Ignored while a read runs, and before the About box has been handed over.
    if (busy() || !aboutBox_)
        return;
    aboutBox_->exec();
    FormActivate();
}

} // namespace kkm::fiscalview
