// The software service's windows offscreen against the bench: the menu commands, what the main
// window shows, the report window, the settings dialog, the busy guard and a window kept alive
// through the reset retries of a silent programmer.
#include "core/text/CodePage.h"
#include "firmwaredesk/main/DeskApp.h"
#include "forms/common/WindowGuard.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kkm;
using namespace kkm::firmwaredesk;
using namespace kkm::sim;

namespace {

// Maps the desk's build to the bench's model: Q47 to Q47, Tr52 to Tr52, and any other build to
// Tr52_01.
Model simModel(DeskModel m) {
    return m == DeskModel::Q47 ? Model::Q47 : m == DeskModel::Tr52 ? Model::Tr52 : Model::Tr52_01;
}

// One register on the bench, holding the reference program of its build, and the program's
// forms in a temporary program folder.
struct Desk {
    // `folder`: the program folder's path inside the temporary folder, none for that folder.
    explicit Desk(DeskModel model, const QString& folder = QString())
        : programFolder(folder.isEmpty() ? dir.path() : dir.filePath(folder)),
          rig(simModel(model)) {
        // QTemporaryDir creates only its root, so a nested program folder such as "tést ₽
        // Қазақ/bin" has to be made here, before the images are written into it.
        QDir().mkpath(programFolder);
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = programFolder;
        // The app calls this hook whenever it yields during a command. It first checks the
        // window-test bound against the rig's virtual clock, then runs the test's own onEvents, so
        // a test can look at the window partway through a command.
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            if (onEvents)
                onEvents();
        };
        // The reference images go into the program folder first, so the read(ref) below and the
        // commands' default file names find them.
        writeFixtureImages(programFolder);
        // The last argument gives DeskApp its build's version string.
        app = std::make_unique<DeskApp>(model, platform, [] { return QStringLiteral("1.2.0.2"); });
        const QString ref = model == DeskModel::Q47    ? "aq47-01.010"
                            : model == DeskModel::Tr52 ? "VEL52tr_100.040"
                                                       : "VEL52tr_01.040";
        const QByteArray image = read(ref);
        // The image is loaded into a 64 KiB flash bank: bank 1 for Q47 (offset 0x10000) and bank 6
        // for the 52TR builds (offset 0x60000). Anything past the first 64 KiB goes into bank 7 at
        // 0x70000.
        const int first = model == DeskModel::Q47 ? 1 : 6;
        rig.flash().bytes().replace(first * 0x10000, 0x10000, image.left(0x10000));
        if (image.size() > 0x10000)
            rig.flash().bytes().replace(7 * 0x10000, 0x10000, image.mid(0x10000));
        // The CPU starts with the image's first 0x2000 bytes, so a CPU compare against the
        // reference reports equal unless a test changes the CPU afterwards.
        rig.startCpu(image.left(0x2000));
    }
    // Resolves a bare file name inside the program folder; the tests use it both for the files
    // they give the prompter and for the paths they expect in reports.
    QString path(const QString& name) const { return QDir(programFolder).filePath(name); }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TMainForm& main() { return app->mainForm; }
    // Copies the report window's list items in display order, so a test can compare the whole
    // report as a QStringList.
    QStringList memo() const {
        QStringList out;
        for (int i = 0; i < app->reportForm.ReportMemo->count(); ++i)
            out.append(app->reportForm.ReportMemo->item(i)->text());
        return out;
    }
    // Looks up a child by object name and returns null when it is absent, so a test can check
    // whether a build has a given menu action or button.
    template <typename T> T* find(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }

    // The declaration order matters. dir comes before programFolder and rig because the
    // constructor's initialiser reads dir.path(). app comes last, so it is destroyed first, while
    // the rig, prompter and platform it points into still exist.
    QTemporaryDir dir;
    QString programFolder;
    BenchRig rig;
    ScriptedPrompter prompter;
    Platform platform;
    kkm::testing::WindowTestBound bound;
    std::function<void()> onEvents;
    std::unique_ptr<DeskApp> app;
};

// Returns the label's text colour as "#rrggbb", for example "#008000" for green and "#ff0000" for
// red.
QString colourOf(QLabel* label) {
    return label->palette().color(QPalette::WindowText).name();
}

} // namespace

class DeskWindowTest : public QObject {
    Q_OBJECT
private slots:
    void menusCarryTheBuildsItems();
    void compareEqualAndDifferentFillTheReportWindow();
    void readCpuSavesTheProgramAndKeepsTheResultShown();
    void stepTextsWrapAboveTheGauge_data();
    void stepTextsWrapAboveTheGauge();
    void writeEndsGreenWithoutABox();
    void reportWindowSavesItsLines();
    void q47SettingsOkWritesWindows1251KeysAndCancelLeavesTheFile();
    void settings52WriteTheirOwnKeys();
    void programFolderOfAnyName();
    void aCommandRunningRefusesASecondAndDefersTheClose();
    void silentAdapterKeepsTheWindowAlive();
    void aboutBoxShowsTheBuildsVersion();
    void picture();
};

void DeskWindowTest::menusCarryTheBuildsItems() {
    Desk q47(DeskModel::Q47);
    QVERIFY(q47.find<QAction>(&q47.main(), "ClearEM_MM"));
    QCOMPARE(q47.main().windowTitle(), QString("Сервис ПО ККМ \"ВЕЛ-Q47(-01)\" "));
    QCOMPARE(q47.main().RestoreMM->text(), QString("Запись ПО в ККМ"));
    // The status label sits at y 32 in the Q47 window and at y 56 in the 52TR window.
    QCOMPARE(q47.main().StatLabel->y(), 32);
    Desk tr(DeskModel::Tr52);
    QVERIFY(!tr.find<QAction>(&tr.main(), "ClearEM_MM"));
    QCOMPARE(tr.main().RestoreMM->text(), QString("Запись программного обеспечения в ККМ"));
    QCOMPARE(tr.main().StatLabel->y(), 56);
    QCOMPARE(tr.main().Gauge->geometry(), QRect(16, 104, 337, 17));
    QCOMPARE(tr.main().centralWidget()->width(), 367);
    // QVERIFY2 carries the action's name, so a failure says which menu item is missing.
    for (const char* name : {"SetupMM", "ExitMM", "CompROMMM", "CompCPUMM", "CompBFP", "ReportMM",
                             "ReadROM", "ReadCPU", "RestoreMM", "HelpContentsMM"})
        QVERIFY2(tr.find<QAction>(&tr.main(), name), name);
}

void DeskWindowTest::compareEqualAndDifferentFillTheReportWindow() {
    Desk d(DeskModel::Tr52);
    d.main().show();
    // trigger() runs the whole command before it returns, so the status, gauge and report can be
    // checked straight after it.
    d.main().CompCPUMM->trigger();
    QCOMPARE(d.prompter.told(), QStringList{"Сравнение завершено"});
    QCOMPARE(d.main().StatLabel->text(), QString("Данные сравнились"));
    QCOMPARE(colourOf(d.main().StatLabel), QString("#008000"));
    QVERIFY(d.main().StatLabel->isVisible());
    QVERIFY(!d.main().Gauge->isVisible());
    QCOMPARE(d.memo(), (QStringList{"Сравнение ПО процессора СП ККМ ВЕЛ-52ТР с файлом",
                                    d.path("VEL52tr_100.040"), "", "Адрес    Файл   ЦП",
                                    QString(18, '-'), "", "Данные сравнились"}));

    // Byte 0x0A00 of the CPU program is set to 0x77 and the CPU is restarted. The expected line
    // shows the old byte as two upper-case hex digits; if it was 0x05, the line reads "0A00H:
    // 05H   77H".
    QByteArray cpu = d.rig.cpu().flash;
    const uint8_t was = uint8_t(cpu[0x0A00]);
    cpu[0x0A00] = char(0x77);
    d.rig.startCpu(cpu);
    d.main().CompCPUMM->trigger();
    QCOMPARE(d.main().StatLabel->text(), QString("Данные не сравнились!"));
    QCOMPARE(colourOf(d.main().StatLabel), QString("#ff0000"));
    // mid(5) skips the title, path, blank line, column header and dash line, which are the same as
    // in the equal case.
    QCOMPARE(d.memo().mid(5),
             (QStringList{QString("0A00H:    %1H   77H").arg(was, 2, 16, QChar('0')).toUpper(), "",
                          "Найдены отличия!"}));

    // A later read leaves the report as the comparison left it.
    const QStringList before = d.memo();
    // The read asks for a file name to save to; this answers the save dialog.
    d.prompter.fileNames = {d.path("cpu.bin")};
    d.main().ReadCPU->trigger();
    QCOMPARE(d.memo(), before);
}

// The model is passed as an int, and each row names the screenshot file it saves.
void DeskWindowTest::stepTextsWrapAboveTheGauge_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("picture");
    QTest::newRow("Q47") << int(DeskModel::Q47) << "firmwaredesk_step_q47.png";
    QTest::newRow("52TR") << int(DeskModel::Tr52) << "firmwaredesk_step_52tr.png";
    QTest::newRow("52TR-01") << int(DeskModel::Tr52_01) << "firmwaredesk_step_52tr_01.png";
}

// The longest step texts, the external-flash and the CPU comparisons: every line of them shown
// whole, wrapped within the label, none of it under the gauge.
void DeskWindowTest::stepTextsWrapAboveTheGauge() {
    QFETCH(int, model);
    QFETCH(QString, picture);
    Desk d{DeskModel(model)};
    d.main().show();
    QLabel* label = d.main().StatLabel;
    QStringList seen;
    bool taken = false;
    // Each distinct comparison step text is checked once while it is visible. The text must wrap,
    // fit the label's height at its width, end above the gauge's top and stay inside the central
    // widget.
    d.onEvents = [&] {
        const QString text = label->text();
        if (!label->isVisible() || !text.contains("Сравнение производится") || seen.contains(text))
            return;
        seen.append(text);
        QVERIFY(label->wordWrap());
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(text));
        QVERIFY(label->geometry().bottom() < d.main().Gauge->geometry().top());
        QVERIFY(label->geometry().right() < d.main().centralWidget()->width());
        // The screenshot is taken for the text with as many line breaks as the profile's ROM
        // compare step. Once taken is true, no further screenshot is taken.
        if (!taken && text.count('\n') == deskProfile(DeskModel(model)).romCompareStep.count('\n'))
            taken = d.main().grab().save(picture);
    };
    // Both comparisons run, so the external-flash and CPU step texts are both seen.
    d.main().CompROMMM->trigger();
    d.main().CompCPUMM->trigger();
    QVERIFY(taken);
    QVERIFY(!seen.isEmpty());
}

void DeskWindowTest::readCpuSavesTheProgramAndKeepsTheResultShown() {
    Desk d(DeskModel::Q47);
    d.main().show();
    d.prompter.fileNames = {d.path("cpu.bin")};
    d.main().ReadCPU->trigger();
    // The saved file must hold exactly the CPU's flash as the rig keeps it.
    QCOMPARE(d.read("cpu.bin"), d.rig.cpu().flash);
    QCOMPARE(d.main().StatLabel->text(), QString("Чтение ПО процессора СП завершено"));
    QVERIFY(d.main().StatLabel->isVisible());
    QVERIFY(!d.main().Gauge->isVisible());
    QCOMPARE(d.prompter.told(), QStringList{"Чтение успешно завершено"});
}

void DeskWindowTest::writeEndsGreenWithoutABox() {
    Desk d(DeskModel::Tr52_01);
    d.main().show();
    // A 128 KiB program image is written as the file the write command is given.
    const QByteArray image = registerProgramImage(0x20000, "window write");
    QFile f(d.path("new.040"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    d.prompter.fileNames = {d.path("new.040")};
    int maxSeen = 0;
    // Records the largest gauge maximum while the gauge is visible; the writing step is expected
    // to set it to 1792.
    d.onEvents = [&] {
        if (d.main().Gauge->isVisible())
            maxSeen = std::max(maxSeen, d.main().Gauge->maximum());
    };
    d.main().RestoreMM->trigger();
    // Unlike the compare and read commands, a successful write shows no message box.
    QVERIFY(d.prompter.told().isEmpty());
    QCOMPARE(d.main().StatLabel->text(), QString("Запись программного обеспечения завершена"));
    QCOMPARE(colourOf(d.main().StatLabel), QString("#008000"));
    QVERIFY(!d.main().Gauge->isVisible());
    QCOMPARE(maxSeen, 1792);
    // Only the image's first 0x2000 bytes reach the CPU flash.
    QCOMPARE(d.rig.cpu().flash, image.left(0x2000));
}

void DeskWindowTest::reportWindowSavesItsLines() {
    Desk d(DeskModel::Tr52);
    // The report lines are set directly, without running a command. The save dialog's answer has
    // no extension, and the file comes out as "report.txt" with Windows-1251 text and CRLF line
    // ends.
    d.app->report.replace({"Сравнение", "", "Данные сравнились"});
    d.prompter.fileNames = {d.path("report")};
    d.app->reportForm.SaveButton->click();
    QCOMPARE(d.read("report.txt"), encodeCp1251(QString("Сравнение\r\n\r\nДанные сравнились\r\n")));
}

void DeskWindowTest::q47SettingsOkWritesWindows1251KeysAndCancelLeavesTheFile() {
    Desk d(DeskModel::Q47);
    TSetupForm& s = d.app->setupForm;
    s.show();
    QCOMPARE(s.ComSpin->value(), 1);
    QCOMPARE(s.KkmTypeCombo->currentText(), QString("ВЕЛ-Q47-01"));
    QCOMPARE(s.ROMFileEdit->text(), QString("aq47-01.010"));
    QCOMPARE(s.CPUFileEdit->text(), QString("aq47-01.052"));
    // Choosing the first model in the combo swaps the reference file names to that model's names,
    // aq47.010 here.
    s.KkmTypeCombo->setCurrentIndex(0);
    QCOMPARE(s.ROMFileEdit->text(), QString("aq47.010"));
    s.ComSpin->setValue(3);
    s.OkButton->click();
    QVERIFY(!s.isVisible());
    // The reference files lie in the program folder: kept by their names.
    const QByteArray ini = d.read("FirmwareDeskQ47.ini");
    // Each key line must appear as Windows-1251 bytes followed by CRLF.
    for (const QString& line : {QString("[Общие]"), QString("МодельККМ=0"), QString("Порт=3"),
                                QString("ФайлПЗУ=aq47.010"), QString("ФайлЦПУ=aq47.052")})
        QVERIFY2(ini.contains(encodeCp1251(line) + "\r\n"), qPrintable(line));

    // Reopening the dialog shows the saved values. Cancel after changes must leave the ini byte
    // for byte as it was.
    s.show();
    QCOMPARE(s.ComSpin->value(), 3);
    QCOMPARE(s.KkmTypeCombo->currentIndex(), 0);
    s.ComSpin->setValue(9);
    s.KkmTypeCombo->setCurrentIndex(1);
    s.CancelButton->click();
    QCOMPARE(d.read("FirmwareDeskQ47.ini"), ini);
    // The next command uses the port that was kept: COM3 has nothing on it.
    d.main().CompCPUMM->trigger();
    QCOMPARE(d.prompter.told().last(),
             QString("Ошибка инициализации COM-порта\r\nCOM3: нет такого порта"));
}

void DeskWindowTest::settings52WriteTheirOwnKeys() {
    Desk d(DeskModel::Tr52);
    TSetupForm& s = d.app->setupForm;
    s.show();
    // The 52TR dialog has the version combo and both reference file edits but no model combo. The
    // 52TR-01 dialog checked below has neither the version combo nor StdFile100Edit.
    QVERIFY(s.VerCombo && s.StdFile100Edit && s.StdFile110Edit && !s.KkmTypeCombo);
    QCOMPARE(s.StdFile110Edit->text(), d.path("VEL52tr_110.040"));
    s.VerCombo->setCurrentIndex(1);
    d.prompter.fileNames = {"/images/other.040"};
    d.find<QWidget>(&s, "StdFile100Button")->metaObject(); // the browse button exists
    // The browse button opens the prompter's file dialog, which returns the queued
    // "/images/other.040".
    QTest::mouseClick(d.find<QWidget>(&s, "StdFile100Button"), Qt::LeftButton);
    QCOMPARE(s.StdFile100Edit->text(), QString("/images/other.040"));
    s.OkButton->click();
    const QByteArray ini = d.read("FirmwareDesk52TR.ini");
    // The 52TR build writes Latin key names under [Common] and stores a file picked outside the
    // program folder as its full path. The 52TR-01 build stores its reference in the program
    // folder as a bare name.
    for (const QString& line : {QString("[Common]"), QString("Port=1"), QString("Version=1"),
                                QString("StdFile100=/images/other.040")})
        QVERIFY2(ini.contains(encodeCp1251(line) + "\r\n"), qPrintable(line));

    Desk r01(DeskModel::Tr52_01);
    TSetupForm& s1 = r01.app->setupForm;
    s1.show();
    QVERIFY(!s1.VerCombo && !s1.StdFile100Edit);
    QCOMPARE(s1.StdFile110Edit->text(), r01.path("VEL52tr_01.040"));
    s1.OkButton->click();
    QVERIFY(r01.read("FirmwareDesk52TR.ini").contains("StdFile=VEL52tr_01.040\r\n"));
}

// Run from a folder whose name Windows-1251 cannot hold, the Q47 build keeps its reference files
// through "Настройка" and finds them at the next compare.
void DeskWindowTest::programFolderOfAnyName() {
    // The folder name includes "₽" and Kazakh letters, which Windows-1251 cannot represent.
    Desk d(DeskModel::Q47, QStringLiteral("tést ₽ Қазақ/bin"));
    d.app->setupForm.show();
    d.app->setupForm.OkButton->click();
    const QByteArray ini = d.read("FirmwareDeskQ47.ini");
    QVERIFY(ini.startsWith(encodeCp1251(u"[Общие]\r\n"))); // Windows-1251, no byte-order mark
    // The reference is stored by bare name after "=", so the folder name never has to be encoded.
    // The report's second line then shows the full path it resolved to.
    QVERIFY(ini.contains("=aq47-01.010\r\n"));
    d.main().CompCPUMM->trigger();
    QCOMPARE(d.prompter.told(), QStringList{"Сравнение завершено"});
    QCOMPARE(d.memo().value(1), d.path("aq47-01.052"));
}

void DeskWindowTest::aCommandRunningRefusesASecondAndDefersTheClose() {
    Desk d(DeskModel::Tr52);
    d.main().show();
    // Two save answers are queued. If the second command is refused before it asks, the second
    // answer stays unused.
    d.prompter.fileNames = {d.path("cpu.bin"), d.path("second.bin")};
    bool tried = false;
    bool disabledSeen = false;
    // On the first yield only, this records whether the menu actions are disabled, calls the ROM
    // read handler directly and asks the window to close, all while the CPU read is still running.
    d.onEvents = [&] {
        if (tried)
            return;
        tried = true;
        disabledSeen = !d.main().ReadROM->isEnabled() && !d.main().SetupMM->isEnabled();
        d.main().ReadROMClick(); // straight to the handler, as a queued menu click would
        d.main().close();
    };
    d.main().ReadCPU->trigger();
    QVERIFY(disabledSeen);
    QCOMPARE(d.read("cpu.bin"), d.rig.cpu().flash);
    // The unused second answer shows that the second read was refused before any dialog was
    // opened.
    QCOMPARE(d.prompter.fileNames, QStringList{d.path("second.bin")}); // never asked
    // The window is still open right after the command, so the close was deferred. QTRY_VERIFY
    // then runs the event loop until the deferred close takes effect.
    QVERIFY(d.main().isVisible());
    QTRY_VERIFY(!d.main().isVisible());
    // The menu actions are enabled again once the command has ended.
    QVERIFY(d.main().ReadROM->isEnabled());
}

void DeskWindowTest::silentAdapterKeepsTheWindowAlive() {
    // Half a minute of reset retries against an adapter that never answers: the window's messages
    // are processed at least every slice, a queued event runs, the commands stay disabled, and a
    // close waits (the status line says so) until the command has told its failure.
    Desk d(DeskModel::Tr52);
    d.main().show();
    // The programmer adapter never answers, so the command spends its time in reset retries.
    d.rig.adapter().silent = true;
    d.prompter.fileNames = {d.path("cpu.bin")};
    const double start = d.rig.clock().now();
    double last = start, longest = 0;
    bool posted = false, ran = false, kept = false, working = false, disabled = false;
    QString note;
    // Records the longest gap in virtual time between yields. After 5000 ms of virtual time it
    // acts once: it posts a zero-delay timer whose handler notes whether a command is still busy,
    // and it records the disabled actions, the busy cursor, the refused close and the status
    // message.
    d.onEvents = [&] {
        // Running Qt's event loop here lets the posted timer fire within the command's own yields.
        QCoreApplication::processEvents();
        const double now = d.rig.clock().now();
        longest = std::max(longest, now - last);
        last = now;
        if (posted || now - start < 5000)
            return;
        posted = true;
        QTimer::singleShot(0, &d.main(), [&] { ran = d.main().commands().busy(); });
        disabled = !d.main().ReadROM->isEnabled() && !d.main().SetupMM->isEnabled();
        working = d.main().cursor().shape() == Qt::BusyCursor;
        kept = !d.main().close() && d.main().isVisible();
        note = d.main().StatusBar1->currentMessage();
    };
    d.main().ReadCPU->trigger();
    // The hook is cleared so the event processing in QTRY_VERIFY below no longer updates the
    // measurements.
    d.onEvents = nullptr;
    QVERIFY(d.rig.clock().now() - start > 25000);
    // A slice at the end of a pause and the first of the next wait at most.
    QVERIFY2(longest <= 2 * Platform::kEventSliceMs + 20, qPrintable(QString::number(longest)));
    QVERIFY(posted && ran && kept && working && disabled);
    QCOMPARE(note, closePendingText());
    QCOMPARE(d.prompter.told(), QStringList{"Нет связи с программатором"});
    // The status bar message about the pending close is cleared once the command has reported its
    // failure. The deferred close then hides the window.
    QCOMPARE(d.main().StatusBar1->currentMessage(), QString());
    QVERIFY(d.main().isVisible());
    QTRY_VERIFY(!d.main().isVisible());
}

void DeskWindowTest::aboutBoxShowsTheBuildsVersion() {
    Desk r01(DeskModel::Tr52_01);
    r01.app->aboutBox.show();
    // The 52TR-01 about box shows its version in VersionLabel. The Q47 box uses a widget named
    // Version and names its model in the second product label.
    QCOMPARE(r01.app->aboutBox.VersionLabel->text(), QString("Версия 1.2"));
    QCOMPARE(r01.app->aboutBox.VersionLabel->objectName(), QString("VersionLabel"));
    Desk q47(DeskModel::Q47);
    q47.app->aboutBox.show();
    QCOMPARE(q47.app->aboutBox.Version->text(), QString("Версия 1.3"));
    QVERIFY(q47.app->aboutBox.ProductLabels.at(1)->text() == "ККМ \"ВЕЛ-Q47-01\"");
}

// The main window after a comparison with differences, for a look at it.
void DeskWindowTest::picture() {
    Desk d(DeskModel::Q47);
    d.main().show();
    QByteArray cpu = d.rig.cpu().flash;
    // Inverting a byte always changes it, so the compare is sure to find one difference at 0x10.
    cpu[0x10] = char(~cpu[0x10]);
    d.rig.startCpu(cpu);
    d.main().CompCPUMM->trigger();
    QVERIFY(d.main().grab().save("firmwaredesk.png"));
    // And while the flash is read, with the step text and the gauge.
    Desk r(DeskModel::Tr52);
    r.main().show();
    r.prompter.fileNames = {r.path("flash.bin")};
    bool taken = false;
    r.onEvents = [&] {
        // One screenshot is taken while the flash is read, at the moment the gauge reaches 1500.
        if (!taken && r.main().Gauge->isVisible() && r.main().Gauge->position() == 1500)
            taken = r.main().grab().save("firmwaredesk_busy.png");
    };
    r.main().ReadROM->trigger();
    QVERIFY(taken);
    r.app->setupForm.show();
    QVERIFY(r.app->setupForm.grab().save("firmwaredesk_setup_52tr.png"));
    d.app->reportForm.show();
    QVERIFY(d.app->reportForm.grab().save("firmwaredesk_report.png"));
    d.app->setupForm.show();
    QVERIFY(d.app->setupForm.grab().save("firmwaredesk_setup_q47.png"));
}

// QTEST_MAIN creates the application and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DeskWindowTest)
#include "DeskWindowTest.moc"
