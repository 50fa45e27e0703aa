// The fiscal-memory service's window on the bench, offscreen: the read with its controls, Stop
// and a close during the read, saving the report and the image, reopening images, the settings.

#include "../fiscal/FiscalImage.h"

#include "controls/statusbar/zsbStatusBar.h"
#include "core/fiscal/BfpReport.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"
#include "fiscalview/main/MainUnit.h"
#include "fiscalview/main/NastrUnit.h"
#include "sim/board52/Board52.h"
#include "sim/eklz/EklzBench.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/PendingRestore.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace kkm;
using namespace kkm::fiscalview;
using namespace kkm::sim;

namespace {

// A register with a history in its fiscal memory and its own program in the CPU, and the
// service's window for the model.
struct Fixture {
    // The rig serves the register on benchPort while the window's settings start at port 1, as
    // settingsTakeEffectAtTheNextRead shows, so a test can pass another number to make the first
    // read miss the register.
    explicit Fixture(Model model, int benchPort = 1) : rig(model, benchPort) {
        // The CPU starts with this image, so each later comparison of cpu().flash with program
        // proves that the read put the register's own program back.
        program = cpuImage(signature::Register, QStringLiteral("register-program"));
        rig.startCpu(program);
        // The fiscal bytes are kept here and copied into whichever board the rig built, the 52
        // board or the Q47 code-frame board. expectedReport and the image checks then compare
        // against this same copy.
        fiscal = test::sampleRegister().bytes();
        (rig.board52() ? rig.board52()->fiscal() : rig.q47CodeFrameBoard()->fiscal()).memory() =
            fiscal;
        // The program folder gets the fixture images, among them kia.052, which the read loads as
        // service firmware. failedReadLeavesTheWindowUsable deletes that file to make the read end
        // early.
        writeFixtureImages(dir.path());
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.programFolder = dir.path();
        platform.prompter = &prompter;
        // The form calls this whenever it yields during a read. The bound is checked against the
        // virtual clock first, then the test's onEvents probe runs, then Qt events are handled.
        // Probes use it to look at the window mid-read or to click Stop or close.
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            if (onEvents)
                onEvents();
            QCoreApplication::processEvents();
        };
        // Tr52_01 and Q47 have their own profiles, and any other model gets the Tr52 profile.
        const FiscalViewProfile& profile = model == Model::Tr52_01 ? FiscalViewProfile::tr52_01()
                                           : model == Model::Q47   ? FiscalViewProfile::q47()
                                                                   : FiscalViewProfile::tr52();
        form = std::make_unique<TMainForm>(platform, profile);
        // The settings dialog works on the form's own ini and the scripted prompter, so what OK
        // writes is what the next read sees.
        nastr = std::make_unique<TNastrForm>(form->ini(), prompter, form.get());
        // The form receives the settings dialog, and nullptr for its second dialog.
        form->setDialogs(nastr.get(), nullptr);
    }
    // The dialog was made with the form as its last argument, so it is reset first and is never
    // destroyed after the form it refers to.
    ~Fixture() {
        nastr.reset();
        form.reset();
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Takes a full path, unlike path(); callers wrap names in f.path() themselves.
    QByteArray file(const QString& name) const {
        QByteArray b;
        readWholeFile(name, &b);
        return b;
    }
    // Scripts the save dialog to answer with path(name) and the given filter, then clicks Save.
    // The rows of savedNamesGetTheirExtension show the filters: 1 writes the report as text, 2
    // writes the image, and 3 also writes the report as text.
    void saveAs(const QString& name, int filter) {
        prompter.fileNames = {path(name)};
        prompter.saveFilters = {filter};
        form->SaveButton->click();
    }
    // Scripts the open dialog to answer with this full path, then clicks Open.
    void open(const QString& full) {
        prompter.fileNames = {full};
        form->OpenButton->click();
    }
    // Decodes the fixture's fiscal bytes with the system locale's decimal point, the same way the
    // window's report is expected to be built.
    QStringList expectedReport() const {
        BfpImage img;
        img.setBytes(fiscal);
        return DecodeBFP(img, QLocale::system().decimalPoint().at(0));
    }

    BenchRig rig;
    QTemporaryDir dir;
    Platform platform;
    // Checked on every processEvents, so a read that keeps running fails the test instead of
    // hanging it.
    kkm::testing::WindowTestBound bound;
    ScriptedPrompter prompter;
    // Set by a test to watch or drive the window between steps of a read; it is empty by default.
    std::function<void()> onEvents;
    QByteArray program;
    QByteArray fiscal;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TNastrForm> nastr;
};

} // namespace

// Each slot with a _data companion runs once for each row that companion adds.
class FiscalViewTest : public QObject {
    Q_OBJECT
private slots:
    void captionsAndWarningPerBuild_data();
    void captionsAndWarningPerBuild();
    void readShowsTheReportAndDisablesTheCommandsMeanwhile_data();
    void readShowsTheReportAndDisablesTheCommandsMeanwhile();
    void stopDuringTheReadRestoresAndShowsWhatWasRead();
    void closeDuringTheReadWaitsForItsEnd();
    void failedReadLeavesTheWindowUsable();
    void readOnAnEklzBenchFindsNoProgrammer();
    void anUnsteadyCellHeadsTheReportAndTheSavedFiles();
    void savedNamesGetTheirExtension_data();
    void savedNamesGetTheirExtension();
    void imageRoundTrip();
    void openRefusesAShortFileAndKeepsTheImage();
    void settingsTakeEffectAtTheNextRead();
    void windowPicture();
};

void FiscalViewTest::captionsAndWarningPerBuild_data() {
    // The build column indexes the profiles array in captionsAndWarningPerBuild: 0 is tr52_01, 1
    // is tr52 and 2 is q47.
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("program");
    QTest::newRow("52TR-01") << 0 << "Сервис ФП ККМ ВЕЛ-52TR-01"
                             << "FirmwareDesk52TR_01.exe";
    QTest::newRow("52TR") << 1 << "Сервис ФП ККМ ВЕЛ-52TR"
                          << "FirmwareDesk52TR.exe";
    QTest::newRow("Q47") << 2 << "Сервис ФП ККМ \"ВЕЛ-Q47(-01)\""
                         << "FirmwareDeskQ47.exe";
}

void FiscalViewTest::captionsAndWarningPerBuild() {
    QFETCH(int, build);
    QFETCH(QString, caption);
    QFETCH(QString, program);
    const FiscalViewProfile* profiles[] = {&FiscalViewProfile::tr52_01(),
                                           &FiscalViewProfile::tr52(), &FiscalViewProfile::q47()};
    Platform platform;
    ScriptedPrompter prompter;
    platform.prompter = &prompter;
    // This window has no rig and no ports. Only its title, its initial controls and the warning
    // told when it is shown are checked.
    TMainForm form(platform, *profiles[build]);
    QCOMPARE(form.windowTitle(), caption);
    QVERIFY(!form.StopButton->isEnabled());
    QVERIFY(form.ReadBfpButton->isEnabled());
    form.show();
    // The warning comes after show() returns, so QTRY_COMPARE keeps processing events until it
    // arrives.
    QTRY_COMPARE(prompter.told().size(), 1);
    QCOMPARE(prompter.told().at(0),
             QStringLiteral("Внимание! В процессе чтения БФП в ЦП ККМ\r\nзагружается сервисное "
                            "ПО. Если процесс чтения будет\r\nпрерван, то кассовое ПО необходимо "
                            "восстановить\r\nпри помощи программы ") +
                 program + ".");
    QCOMPARE(prompter.records.at(0).caption, QStringLiteral("Информация"));
    QCOMPARE(form.findChild<QPlainTextEdit*>("Memo")->isReadOnly(), true);
    QVERIFY(form.findChild<TzsbStatusBar*>("StatusBar"));
    // Panel 0 carries the read status that the other tests watch.
    QCOMPARE(form.StatusBar->Panels().Count(), 3);
}

void FiscalViewTest::readShowsTheReportAndDisablesTheCommandsMeanwhile_data() {
    QTest::addColumn<int>("model");
    QTest::newRow("52TR-01") << int(Model::Tr52_01);
    QTest::newRow("52TR") << int(Model::Tr52);
    QTest::newRow("Q47") << int(Model::Q47);
}

void FiscalViewTest::readShowsTheReportAndDisablesTheCommandsMeanwhile() {
    QFETCH(int, model);
    Fixture f(static_cast<Model>(model));
    // Stale text, so the later comparison proves the read replaced the report instead of appending
    // to it.
    f.form->Memo->setPlainText("old report");
    bool sawReading = false, allDisabled = true;
    // Only samples the window while panel 0 shows the reading status. There, every command but
    // Stop must be disabled, the gauge shown and busy() set. The ReadBFPMMClick inside must then
    // change nothing.
    f.onEvents = [&] {
        if (f.form->StatusBar->Panels()[0]->Text() != "Чтение БФП")
            return;
        sawReading = true;
        allDisabled = allDisabled && !f.form->ReadBfpButton->isEnabled() &&
                      !f.form->SaveButton->isEnabled() && !f.form->OpenButton->isEnabled() &&
                      !f.form->NastrButton->isEnabled() && !f.form->ExitButton->isEnabled() &&
                      !f.form->ReadBFPMM->isEnabled() && f.form->StopButton->isEnabled() &&
                      f.form->Gauge->isVisibleTo(f.form.get()) && f.form->busy();
        // A second read asked for meanwhile does nothing.
        f.form->ReadBFPMMClick();
    };
    // While the closing box is up the window is usable again and shows the report.
    bool boxSeen = false, readyUnderBox = false;
    // The closing box is told before the read returns, so this checks the window's state at the
    // moment the box is up.
    f.prompter.onTell = [&](const QString& text) {
        if (text != "Чтение БФП завершено")
            return;
        boxSeen = true;
        readyUnderBox = f.form->ReadBfpButton->isEnabled() && f.form->SaveButton->isEnabled() &&
                        f.form->ReadBFPMM->isEnabled() && !f.form->StopButton->isEnabled() &&
                        !f.form->Gauge->isVisibleTo(f.form.get()) &&
                        f.form->reportLines() == f.expectedReport();
    };
    // The click runs the whole read on the virtual clock before it returns, so the checks below
    // see its end.
    f.form->ReadBfpButton->click();
    QVERIFY(sawReading);
    QVERIFY(allDisabled);
    QVERIFY(boxSeen);
    QVERIFY(readyUnderBox);
    QCOMPARE(f.prompter.told(), QStringList{"Чтение БФП завершено"});
    QCOMPARE(f.form->reportLines(), f.expectedReport());
    QCOMPARE(f.form->image().bytes(), f.fiscal);
    QCOMPARE(f.rig.cpu().flash, f.program);
    QVERIFY(f.form->ReadBfpButton->isEnabled());
    QVERIFY(!f.form->StopButton->isEnabled());
    QVERIFY(!f.form->Gauge->isVisibleTo(f.form.get()));
    // 0x8000 bytes in 256-byte blocks make 128 blocks, and the hidden gauge keeps its last
    // position.
    QCOMPARE(f.form->Gauge->value(), 128);
    // An empty panel 0 after a good read. A failed read leaves its error in the panel instead.
    QCOMPARE(f.form->StatusBar->Panels()[0]->Text(), QString());
}

void FiscalViewTest::stopDuringTheReadRestoresAndShowsWhatWasRead() {
    Fixture f(Model::Tr52);
    QImage gauge;
    f.onEvents = [&] {
        // Acts once the gauge reaches block 40, and only while Stop can still be clicked. The
        // picture is taken before the click, so it shows the bar at 40.
        if (f.form->Gauge->position() == 40 && f.form->StopButton->isEnabled()) {
            gauge = f.form->Gauge->grab().toImage();
            f.form->StopButton->click();
        }
    };
    f.form->ReadBfpButton->click();
    // The gauge in its own frame: grey border, white ground, blue bar (40 of 128 blocks).
    QCOMPARE(gauge.size(), QSize(151, 12));
    QCOMPARE(gauge.pixelColor(0, 6), QColor(0x80, 0x80, 0x80));
    // 40 of 128 blocks fill about 46 of the roughly 149 inner pixels, so x = 10 lies inside the
    // bar and x = 140 beyond it.
    QCOMPARE(gauge.pixelColor(10, 6), QColor(Qt::blue));
    QCOMPARE(gauge.pixelColor(140, 6), QColor(Qt::white));
    // A stopped read still restores the program and ends with the normal completion box.
    QCOMPARE(f.prompter.told(), QStringList{"Чтение БФП завершено"});
    QCOMPARE(f.rig.cpu().flash, f.program);
    QCOMPARE(f.form->image().bytes().left(40 * 256), f.fiscal.left(40 * 256));
    // Block 60 lies after the stop and before the activation blocks that ReaderTest shows are
    // reread, so it keeps the 0xFF the image started with.
    QCOMPARE(f.form->image().bytes().mid(60 * 256, 256), QByteArray(256, char(0xFF)));
    // The report is rebuilt from the partial image, so its first line matches the full report's.
    QCOMPARE(f.form->reportLines().first(), f.expectedReport().first());
}

void FiscalViewTest::closeDuringTheReadWaitsForItsEnd() {
    Fixture f(Model::Tr52_01);
    f.form->show();
    bool closedEarly = false, readPastStop = false;
    f.onEvents = [&] {
        // Asking to close while the chip is being opened must not hide the window mid-read. The
        // read sees the request before its block loop and stops there.
        if (f.form->StatusBar->Panels()[0]->Text() == "Открытие БФП на чтение" && f.form->busy())
            f.form->close(); // before the block loop: the loop stops at once
        // A position above 1 would mean blocks were read after the close was asked for.
        if (f.form->Gauge->position() > 1)
            readPastStop = true;
        // Hiding while busy() is still set would mean the close did not wait for the read.
        if (f.form->busy() && !f.form->isVisible())
            closedEarly = true;
    };
    f.form->ReadBfpButton->click();
    QVERIFY(!closedEarly);
    QVERIFY(!readPastStop);
    QCOMPARE(f.rig.cpu().flash, f.program);
    // The window hides only after the read has finished, so QTRY_VERIFY processes events until it
    // does.
    QTRY_VERIFY(!f.form->isVisible());
    QVERIFY(f.prompter.told().contains("Чтение БФП завершено"));
}

void FiscalViewTest::failedReadLeavesTheWindowUsable() {
    Fixture f(Model::Tr52);
    // With no fiscal block on the board, the read fails after the service firmware is loaded, and
    // the register is left without its program.
    f.rig.board52()->fiscal().absent = true;
    f.form->ReadBfpButton->click();
    QCOMPARE(f.prompter.told().size(), 1);
    // The register is left without its program: the box says so and names this program's writer.
    QVERIFY(f.prompter.told().at(0).startsWith(
        "Нет связи с БФП\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена в "
        "файле " +
        QDir::toNativeSeparators(f.path("Tempi.bin"))));
    QCOMPARE(f.form->StatusBar->Panels()[0]->Text(), QStringLiteral("Нет связи с БФП"));
    QVERIFY(f.form->ReadBfpButton->isEnabled());
    QVERIFY(!f.form->StopButton->isEnabled());
    QVERIFY(!f.form->Gauge->isVisibleTo(f.form.get()));
    // Nothing was read, so no report is shown.
    QVERIFY(f.form->reportLines().isEmpty());

    QFile::remove(f.path("kia.052"));
    // Cleared so that told() holds only the second read's box.
    f.prompter.records.clear();
    // Without kia.052 the read ends before the register is touched, and the window stays usable.
    f.form->ReadBfpButton->click();
    QCOMPARE(f.prompter.told(), QStringList{"Не найден файл kia.052"});
    QVERIFY(f.form->ReadBfpButton->isEnabled());
}

// An EKLZ alone on the line, as benchsim --eklz serves it: nothing there answers the programmer's
// frames, and the read ends as on a silent programmer, within the link's time-outs.
void FiscalViewTest::readOnAnEklzBenchFindsNoProgrammer() {
    // The EKLZ bench's own ports and clock replace the rig's, and the window's processEvents hook
    // has no probe.
    EklzBench bench(EklzScenario::fresh(), 9600);
    QTemporaryDir dir;
    QVERIFY(writeFixtureImages(dir.path()));
    Platform platform;
    ScriptedPrompter prompter;
    kkm::testing::WindowTestBound bound;
    platform.ports = &bench.ports;
    platform.clock = &bench.clock;
    platform.programFolder = dir.path();
    platform.prompter = &prompter;
    platform.processEvents = [&] {
        bound.check(bench.clock);
        QCoreApplication::processEvents();
    };
    TMainForm form(platform, FiscalViewProfile::tr52());
    const double start = bench.clock.now();
    form.ReadBfpButton->click();
    const double spent = bench.clock.now() - start;
    QCOMPARE(prompter.told(), QStringList{"Нет связи с программатором"});
    QCOMPARE(prompter.records.last().caption, QStringLiteral("Ошибка"));
    // Five tries at the reset, each a release and a hold left without their echo for 2500 ms with
    // a second between, and the second after them; before each request after the first, the line
    // is watched for a late reply as long as the wait before it (a second at most) unless a pause
    // already did. The bytes themselves take a few milliseconds.
    using Prog = T52TRProg;
    // Every term comes from the link's constants, so the bound follows them if they change.
    const double due = Prog::kResetAttempts * (2 * Prog::kAnswerTimeoutMs + Prog::kResetPauseMs) +
                       Prog::kResetPauseMs + (Prog::kResetAttempts - 1) * LinkPort::kLateReplyMs;
    // The 50 ms margin above due covers the bytes' own transfer time.
    QVERIFY2(spent >= due && spent < due + 50, qPrintable(QString::number(spent)));
    // One direction of the line log is empty and the other is not: frames went out and nothing
    // answered them.
    QVERIFY(bench.line.loggedBytes(false).isEmpty());
    QVERIFY(!bench.line.loggedBytes(true).isEmpty());
    // The CPU was never reached, so no backup was made.
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath("Tempi.bin")));
    QVERIFY(form.ReadBfpButton->isEnabled());
    QCOMPARE(form.StatusBar->Panels()[0]->Text(), QString());
}

// The failing chip of the Q47: one cell of the first control-tape slot reads differently each
// time. The report is shown, headed by the warning that names the place; the saved report says
// the same, and the saved image is the image the report was made of.
void FiscalViewTest::anUnsteadyCellHeadsTheReportAndTheSavedFiles() {
    Fixture f(Model::Q47);
    // 0x0405 is block 4 (0x405 / 256 = 4), offset 5, as the warning's place text says.
    f.rig.q47CodeFrameBoard()->fiscal().unsteadyCells = {0x0405};
    QStringList reportUnderBox;
    f.prompter.onTell = [&](const QString&) { reportUnderBox = f.form->reportLines(); };
    f.form->ReadBfpButton->click();
    const QString warning =
        BfpUnsteady::warningText() + QStringLiteral("\r\n") + QStringLiteral("блок 4: 0405h");
    QCOMPARE(f.prompter.told(), QStringList{"Чтение БФП завершено\r\n\r\n" + warning});
    QCOMPARE(f.prompter.records.last().icon, MessageIcon::Warning);
    QCOMPARE(f.rig.cpu().flash, f.program);
    QVERIFY(!kkm::testing::restorePending(f.platform, "Tempi.bin"));

    const QByteArray shown = f.form->image().bytes();
    // Every byte but the unsteady one matches the chip. That byte keeps whatever the cell last
    // read as.
    QCOMPARE(shown.left(0x405), f.fiscal.left(0x405));
    QCOMPARE(shown.mid(0x406), f.fiscal.mid(0x406));
    QVERIFY(shown[0x405] != f.fiscal[0x405]);
    BfpImage image;
    image.setBytes(shown);
    // The report is the warning, the place, a blank line and then the decoded image. That makes
    // three lines ahead of the decode, which reopening drops.
    const QStringList report = QStringList{BfpUnsteady::warningText(), "блок 4: 0405h", ""} +
                               DecodeBFP(image, QLocale::system().decimalPoint().at(0));
    QCOMPARE(f.form->reportLines(), report);
    QCOMPARE(reportUnderBox, report);

    f.saveAs("unsteady.txt", 1);
    // The saved report is the shown lines joined with CRLF, plus a trailing CRLF.
    QCOMPARE(decodeDiskText(f.file(f.path("unsteady.txt"))), report.join("\r\n") + "\r\n");
    f.saveAs("unsteady.bin", 2);
    // The saved image is the image the report was decoded from, unsteady byte included.
    QCOMPARE(f.file(f.path("unsteady.bin")), shown);

    // A saved image reopened has no read behind it: no warning.
    f.open(f.path("unsteady.bin"));
    QCOMPARE(f.form->reportLines(), report.mid(3));
}

void FiscalViewTest::savedNamesGetTheirExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("image");
    // The rows show that a text save appends .txt unless the name already contains lowercase .txt
    // anywhere, so report.TXT gains it. An image save does the same with .bin.
    QTest::newRow("text") << "report" << 1 << "report.txt" << false;
    QTest::newRow("upper case") << "report.TXT" << 1 << "report.TXT.txt" << false;
    QTest::newRow("inner .txt") << "a.txt.old" << 1 << "a.txt.old" << false;
    QTest::newRow("all files") << "dump.bin" << 3 << "dump.bin.txt" << false;
    QTest::newRow("image") << "fm" << 2 << "fm.bin" << true;
    QTest::newRow("image named .bin") << "fm.bin.x" << 2 << "fm.bin.x" << true;
}

void FiscalViewTest::savedNamesGetTheirExtension() {
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QFETCH(bool, image);
    Fixture f(Model::Tr52);
    // The image and the memo are set directly, so the save works without a read.
    f.form->image().setBytes(f.fiscal);
    f.form->Memo->setPlainText(f.expectedReport().join('\n'));
    f.saveAs(name, filter);
    QVERIFY2(QFile::exists(f.path(written)), qPrintable(written));
    // When an extension was added, the bare name must not also have been written.
    if (written != name)
        QVERIFY(!QFile::exists(f.path(name)));
    const QByteArray bytes = f.file(f.path(written));
    if (image) {
        QCOMPARE(bytes, f.fiscal);
    } else {
        // The report is written in CP1251 with CRLF line ends.
        QVERIFY(bytes.contains(encodeCp1251(QStringLiteral("--- Фискализация №1 ---\r\n"))));
        QCOMPARE(decodeDiskText(bytes), f.expectedReport().join("\r\n") + "\r\n");
    }
    QVERIFY(f.prompter.told().isEmpty());
}

void FiscalViewTest::imageRoundTrip() {
    Fixture f(Model::Tr52_01);
    writeFileAtomic(f.path("saved.bin"), f.fiscal);
    f.open(f.path("saved.bin"));
    QCOMPARE(f.form->reportLines(), f.expectedReport());
    f.saveAs("again.bin", 2);
    QCOMPARE(f.file(f.path("again.bin")), f.fiscal);

    // A longer file is read up to its 32768th byte.
    writeFileAtomic(f.path("long.bin"), test::FiscalImageBuilder().bytes() + "tail");
    f.open(f.path("long.bin"));
    // FiscalImageBuilder's bytes here are a full 0xFF image. The image keeps only the first kSize
    // bytes, so the appended tail is dropped.
    QCOMPARE(f.form->image().bytes(), QByteArray(BfpImage::kSize, char(0xFF)));
    QVERIFY(f.prompter.told().isEmpty());

    // A file that cannot be written is told, the old one stays.
    f.saveAs("no-such-folder/x.bin", 2);
    QCOMPARE(f.prompter.told().size(), 1);
    QCOMPARE(f.prompter.records.last().caption, QStringLiteral("Ошибка"));
    QVERIFY(f.prompter.told().at(0).contains("x.bin"));
}

void FiscalViewTest::openRefusesAShortFileAndKeepsTheImage() {
    Fixture f(Model::Tr52);
    f.form->image().setBytes(f.fiscal);
    f.form->Memo->setPlainText("report");
    // 100 bytes is less than one image, so opening it is refused.
    writeFileAtomic(f.path("short.bin"), QByteArray(100, '\0'));
    f.open(f.path("short.bin"));
    QCOMPARE(f.prompter.told(),
             QStringList{"Ошибка открытия файла " + QDir::toNativeSeparators(f.path("short.bin"))});
    QCOMPARE(f.prompter.records.last().caption, QStringLiteral("Информация"));
    // The memo is cleared even though the image stays as it was.
    QVERIFY(f.form->reportLines().isEmpty());
    QCOMPARE(f.form->image().bytes(), f.fiscal);

    f.prompter.records.clear();
    // A missing file gets the same message start as a short one.
    f.open(f.path("missing.bin"));
    QCOMPARE(f.prompter.told().size(), 1);
    QVERIFY(f.prompter.told().at(0).startsWith("Ошибка открытия файла "));
}

void FiscalViewTest::settingsTakeEffectAtTheNextRead() {
    Fixture f(Model::Tr52, 3); // the register is on COM3
    // The settings still point at port 1 while the register sits on 3. The read fails with an
    // error, and the program stays in the CPU.
    f.form->ReadBfpButton->click();
    QCOMPARE(f.prompter.told().size(), 1);
    QCOMPARE(f.prompter.records.last().caption, QStringLiteral("Ошибка"));
    QCOMPARE(f.rig.cpu().flash, f.program);

    f.nastr->show();
    QCOMPARE(f.nastr->ComSpin->value(), 1);
    QCOMPARE(f.nastr->ComSpin->maximum(), 99);
    QCOMPARE(f.nastr->ComSpin->minimum(), 1);
    f.nastr->ComSpin->setValue(7);
    // Cancel writes nothing to the ini.
    f.nastr->CancelButton->click();
    QVERIFY(!f.form->ini().ValueExists("Общие", "НомерПорта"));
    f.nastr->show();
    f.nastr->ComSpin->setValue(3);
    // OK stores port 3 in the ini, and the file appears in the program folder.
    f.nastr->OkButton->click();
    QCOMPARE(f.form->ini().ReadInteger("Общие", "НомерПорта", 0), 3);
    QVERIFY(QFile::exists(f.path("FiscalView.ini")));

    f.prompter.records.clear();
    // The stored port is used by the next read, which now reaches the register.
    f.form->ReadBfpButton->click();
    QCOMPARE(f.prompter.told(), QStringList{"Чтение БФП завершено"});
    f.nastr->show();
    QCOMPARE(f.nastr->ComSpin->value(), 3);
    f.nastr->hide();
}

void FiscalViewTest::windowPicture() {
    Fixture f(Model::Tr52_01);
    f.form->show();
    f.onEvents = [&] {
        // At block 64, half of the 128, a picture of the window mid-read is saved to the working
        // directory.
        if (f.form->Gauge->position() == 64 && f.form->busy())
            f.form->grab().save("fiscalview-reading.png");
    };
    f.form->ReadBfpButton->click();
    f.form->grab().save("fiscalview.png");
    QVERIFY(QFile::exists("fiscalview.png"));
}

// QTEST_MAIN builds the application and runs each private slot. The Q_OBJECT class is declared in
// this .cpp, so its moc output is included after it.
QTEST_MAIN(FiscalViewTest)
#include "FiscalViewTest.moc"
