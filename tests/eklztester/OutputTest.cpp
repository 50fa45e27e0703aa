// Saving (name and bytes), printing (rows, layouts, pages of a PDF), the help, the About box and
// the settings dialog.
#include "TesterFixture.h"

#include "core/text/TextFile.h"

#include "eklz/tester/AboutUnit.h"
#include "eklz/tester/NumUnit.h"
#include "eklz/tester/ReportPrinter.h"
#include "eklz/tester/SetupUnit.h"
#include "eklz/tester/SplashUnit.h"
#include "eklz/tester/TesterText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <cerrno>

using namespace kkm;
using namespace kkm::eklz;
using namespace kkm::eklz::test;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file shows up
// as a failed comparison with the expected bytes rather than as an error here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pages of a PDF as Qt writes them: one "/Type /Page" object each.
int pdfPages(const QString& path) {
    // Each of the four endings rules out "/Type /Pages", the page-tree object, because there an
    // "s" follows "Page". Only page objects are counted.
    const QByteArray pdf = readAll(path);
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                            pdf.count("/Type /Page/") + pdf.count("/Type /Page "));
}

} // namespace

// Installed below as the handler for "file" URLs: QDesktopServices calls the slot named "open"
// with the URL. The help file is then recorded in `urls` instead of being opened in a viewer.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// init and cleanup give every test a new TesterRig and drop it afterwards, so no test sees the
// files, device or form state of another.
class OutputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterRig> rig;

    // Test files are placed in the rig's own folder, which a new rig replaces for each test.
    QString path(const QString& name) const { return rig->folder.filePath(name); }
    // Prints the form's current report into a PDF in the rig's folder. The tests compare the
    // returned count with the number of pages actually written.
    int printPdf(const QString& name) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path(name));
        return rig->form->printTo(printer);
    }

private slots:
    // Makes number and date text independent of the locale of the machine that runs the tests.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() { rig = std::make_unique<TesterRig>(); }
    void cleanup() { rig.reset(); }

    // The state read first gives the form the EKLZ number that the offered name carries. The
    // answer "state" has no extension, yet the check reads state.txt, so the save adds ".txt".
    void saveOffersTheEklzNumberAndWritesWindowsText() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->GetStatusMMClick();
        rig->prompter.fileNames = {path("state")};
        rig->form->SaveBtn->click();
        QCOMPARE(rig->prompter.offered, QStringList{path("Eklz_0000012345.txt")});
        const QByteArray bytes = readAll(path("state.txt"));
        // Windows-1251, every line ended by CR LF, nothing else between the lines.
        QVERIFY(bytes.startsWith("\xCE\xF2\xF7\xE5\xF2 \xEE \xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE8 "
                                 "\xDD\xCA\xCB\xC7 \xB9"
                                 "0000012345\r\n"));
        // Both counts equal the number of lines, so each LF follows a CR and each line, the last
        // included, ends with one.
        QCOMPARE(bytes.count("\r\n"), rig->lines().size());
        QCOMPARE(bytes.count('\n'), rig->lines().size());
        QVERIFY(bytes.endsWith("FF \r\n"));
        // A successful save shows no message.
        QVERIFY(rig->prompter.told().isEmpty());
    }

    // No report has been read, so there is no number and the offered name is "Eklz_.txt". The
    // prompter holds no file name, so the prompt counts as cancelled and nothing is written.
    void saveBeforeAnyReportAndCancelled() {
        rig->form->SaveMMClick();
        QCOMPARE(rig->prompter.offered, QStringList{path("Eklz_.txt")});
        QVERIFY(!QFile::exists(path("Eklz_.txt")));
    }

    // The folder does not exist, so the write fails and the error goes to the prompter under the
    // caption "Ошибка".
    void saveFailureIsShown() {
        rig->prompter.fileNames = {path("missing/folder/x.txt")};
        rig->form->SaveMMClick();
        QCOMPARE(rig->prompter.records.last().caption, QString("Ошибка"));
        QVERIFY(rig->prompter.records.last().text.startsWith("Не удалось сохранить файл "));
    }

    // The fault hook returns ENOSPC only at the Flush stage and 0 at every other stage. Because
    // "old" was written atomically before, the failed save leaves that content in place.
    void saveRefusedByTheDiskIsShownAndTheOldFileStays() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->GetStatusMMClick();
        QVERIFY(writeFileAtomic(path("state.txt"), "old"));
        setFileWriteFaultForTests([](const QString&, FileWriteStage stage) {
            return stage == FileWriteStage::Flush ? ENOSPC : 0;
        });
        rig->prompter.fileNames = {path("state")};
        rig->form->SaveBtn->click();
        // The hook is cleared before any check, so a failing check, which returns early, cannot
        // leave it installed for later tests.
        setFileWriteFaultForTests({});
        QCOMPARE(rig->prompter.records.last().caption, QString("Ошибка"));
        QVERIFY(rig->prompter.records.last().text.startsWith("Не удалось сохранить файл "));
        QVERIFY(rig->prompter.records.last().text.contains("нет места на диске"));
        QCOMPARE(readAll(path("state.txt")), QByteArray("old"));
    }

    // Only digits pass into the name: "00000?2345" loses the "?" and keeps nine digits, and
    // "../../etc/1" keeps only "1", so no path part or separator can reach the file name.
    void saveNameHasOnlyTheDigits_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "0000012345"
                               << "Eklz_0000012345.txt";
        QTest::newRow("empty") << ""
                               << "Eklz_.txt";
        QTest::newRow("bad BCD") << "00000?2345"
                                 << "Eklz_000002345.txt";
        QTest::newRow("path") << "../../etc/1"
                              << "Eklz_1.txt";
        QTest::newRow("separators") << "12\\34/56:"
                                    << "Eklz_123456.txt";
    }
    void saveNameHasOnlyTheDigits() {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QCOMPARE(SaveFileName(number), name);
    }

    void stateRowsAreIndentedAndCut() {
        const QStringList lines = {"Отчет о состоянии ЭКЛЗ №1",    "Дата отчета: 16.12.2026 10:05",
                                   " 1. Тест целостности архива.", " 6. Архив. Страница №0.",
                                   "Номер смены            = 4",   QString(101, 'x')};
        const QStringList rows = PrintRows(1, lines);
        QCOMPARE(rows[0], QString(13, ' ') + lines[0]);
        QCOMPARE(rows[1], QString(19, ' ') + lines[1]);
        QCOMPARE(rows[2], "     1. Тест целостности архива.");
        QCOMPARE(rows[3], "     6. Архив. Страница №0.");
        QCOMPARE(rows[4], lines[4]);
        QCOMPARE(rows[5], QString(100, 'x'));
        // Other reports keep their lines, cut to 100 characters.
        QCOMPARE(PrintRows(4, lines).mid(0, 5), lines.mid(0, 5));
        QCOMPARE(PrintRows(4, lines)[5].size(), 100);
    }

    // Three pages: the first holds the 47 rows before the first archive page, and each of the two
    // archive pages starts a page of its own. The remaining checks are made on rows as printed,
    // which are already indented.
    void statePrintPutsTheArchivePagesOnPagesOfTheirOwn() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->GetStatusMMClick();
        QCOMPARE(rig->form->ReportKind(), 1);
        // The 47 rows before the first archive page fit one page of 51 rows; each archive page
        // starts a page of its own.
        QCOMPARE(rig->lines().indexOf(" 6. Архив. Страница №0."), 47);
        QCOMPARE(printPdf("state.pdf"), 3);
        QCOMPARE(pdfPages(path("state.pdf")), 3);
        QVERIFY(StatRowStartsPage("     7. Архив. Страница №1."));
        QCOMPARE(StatRowFont("    Дата отчета").family(), QString("Arial"));
        QCOMPARE(StatRowFont("FF FF").family(), QString("Courier New"));
    }

    // 58 rows fill one page, a 59th opens a second, and 117 = 2 × 58 + 1 needs a third.
    void tapePrintFillsNarrowPagesWithAFooter_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // 1122.5 units of A4 less 18 + 18 of margins and 32 of footer hold 58 rows of 18.
        QTest::newRow("one page") << 58 << 1;
        QTest::newRow("one more row") << 59 << 2;
        QTest::newRow("three pages") << 117 << 3;
    }
    void tapePrintFillsNarrowPagesWithAFooter() {
        QFETCH(int, rows);
        QFETCH(int, pages);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("tape.pdf"));
        // PaintReport returns the number of pages it painted; the PDF written to disk must hold
        // the same count.
        QCOMPARE(PaintReport(printer, RepReportLayout(), QStringList(rows, "ИТОГ 6.00")), pages);
        QCOMPARE(pdfPages(path("tape.pdf")), pages);
    }

    // 58 rows × 3 printed lines each = 174 lines. At 58 lines a page that is 3 pages, where
    // unwrapped rows would fill exactly one.
    void longTapeLinesWrapInTheirColumn() {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("wrap.pdf"));
        // Each of these rows is three column widths long: three printed lines.
        const QStringList rows(58, QString(60, 'W'));
        QCOMPARE(PaintReport(printer, RepReportLayout(), rows), 3);
    }

    void controlTapePrintsThroughThePreview() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->show();
        // The number dialog runs modally inside KLItogsMMClick, so the answer is queued beforehand
        // and fires once the dialog's own event loop is running.
        QTimer::singleShot(0, [] {
            QApplication::activeModalWidget()->findChild<QSpinBox*>("NumSpin")->setValue(2);
            QApplication::activeModalWidget()->findChild<QPushButton*>("OkButton")->click();
        });
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->form->ReportKind(), 4);
        // The control tape read with number 2 prints on a single page.
        QCOMPARE(printPdf("tape.pdf"), 1);
        QString title;
        // The Print button opens a modal preview. The queued call records its title and rejects
        // it, so nothing is printed and no message is recorded.
        QTimer::singleShot(0, [&title] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            QVERIFY(preview);
            title = preview->windowTitle();
            preview->reject();
        });
        rig->form->PrintBtn->click();
        QCOMPARE(title, QString("Отчет о состоянии ЭКЛЗ"));
        QVERIFY(rig->prompter.records.isEmpty());
    }

    // Closing a session leaves only the success line, which is not a printable report, so Print
    // answers with the "no data" message instead.
    void printWithoutDataSaysSo() {
        rig->eklz(sim::EklzScenario::activated());
        // The prompter answers yes to the close question, while the timer clicks Ok in the
        // operator-number dialog.
        rig->prompter.answers = {true};
        QTimer::singleShot(0, [] {
            QApplication::activeModalWidget()->findChild<QPushButton*>("OkButton")->click();
        });
        rig->form->CloseSessionMMClick();
        QCOMPARE(rig->lines(), QStringList{"Операция успешно завершена"});
        rig->form->PrintMM->trigger();
        QCOMPARE(rig->prompter.records.last().caption, QString("Проба ЭКЛЗ"));
        QCOMPARE(rig->prompter.records.last().text,
                 QString("Нет данных или подготовлены не все данные\nдля построения печатного "
                         "отчета."));
    }

    // Without Help/TapeProbe.html beside the program, one message is shown and no URL is opened.
    // Once an empty file exists there, the same command opens its file URL and adds no message.
    void helpOpensTheFileBesideTheProgram() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        rig->form->ContentsMM->trigger();
        QCOMPARE(rig->prompter.records.size(), 1);
        QVERIFY(rig->prompter.records[0].text.startsWith("Файл справки не найден:"));
        QVERIFY(catcher.urls.isEmpty());
        QVERIFY(QDir(rig->folder.path()).mkpath("Help"));
        QFile help(path("Help/TapeProbe.html"));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();
        rig->form->ContentsMMClick();
        // The handler is removed before the checks, so a failing check cannot leave it installed.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path("Help/TapeProbe.html"))});
        QCOMPARE(rig->prompter.records.size(), 1);
    }

    void aboutShowsTheVersion() {
        QCOMPARE(VersionLabelText({"1.2.0.0", "1.2.0.7", {1, 2, 0, 0}}),
                 QString("Версия 1.2.0.0 (Build 1.2.0.7)"));
        QCOMPARE(VersionLabelText({"", "", {1, 2, 3, 4}}),
                 QString("Версия 1.2.3.4 (Build 1.2.3.4)"));
        QCoreApplication::setApplicationVersion("2.0.1.0");
        qApp->setProperty("FileVersion", "2.0.1.5");
        QString shown;
        QTimer::singleShot(0, [&shown] {
            auto* about = QApplication::activeModalWidget();
            shown = about->findChild<QLabel*>("VersionLabel")->text();
            about->findChild<QPushButton*>("OKButton")->click();
        });
        rig->form->AboutMM->trigger();
        QCOMPARE(shown, QString("Версия 2.0.1.0 (Build 2.0.1.5)"));
        QCOMPARE(rig->form->AboutForm->windowTitle(), QString("О программе"));
    }

    // The form hides the splash during construction and deletes it through a deferred delete.
    // Sending the posted DeferredDelete events runs that deletion, after which the QPointer reads
    // null.
    void splashIsClosedWhenTheWindowIsMade() {
        QPointer<QWidget> splash = new TSplashForm;
        splash->show();
        QCOMPARE(splash->size(), QSize(302, 402));
        TMainForm form(rig->platform, splash);
        QVERIFY(!splash->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(splash.isNull());
    }

    // Cancel writes no ini file, even after the spin box was changed to 5. Ok writes the shown
    // value even when it is unchanged from the default of 1.
    void setupReadsAndWritesThePort() {
        const QString ini = path("TapeProbe.ini");
        // Cancel writes nothing.
        QTimer::singleShot(0, [] {
            QApplication::activeModalWidget()->findChild<QSpinBox*>("ComSpin")->setValue(5);
            QApplication::activeModalWidget()->findChild<QPushButton*>("CancelButton")->click();
        });
        rig->form->SetupBtn->click();
        QVERIFY(!QFile::exists(ini));
        // Ok writes the value even when it is unchanged.
        int shown = 0;
        QTimer::singleShot(0, [&shown] {
            shown = QApplication::activeModalWidget()->findChild<QSpinBox*>("ComSpin")->value();
            QApplication::activeModalWidget()->findChild<QPushButton*>("OkButton")->click();
        });
        rig->form->SetupMMClick();
        QCOMPARE(shown, 1);
        // The whole file is one section line and one key line, each ended by CR LF, holding the
        // value 1.
        QCOMPARE(readAll(ini), QByteArray("[\xCE\xE1\xF9\xE8\xE5]\r\nCOM-\xEF\xEE\xF0\xF2=1\r\n"));
        // Writing 7 straight into the ini file makes the next opening show 7, so the dialog reads
        // the file each time it is shown.
        QVERIFY(rig->form->iniFile().WriteInteger("Общие", "COM-порт", 7));
        QTimer::singleShot(0, [&shown] {
            shown = QApplication::activeModalWidget()->findChild<QSpinBox*>("ComSpin")->value();
            QApplication::activeModalWidget()->findChild<QPushButton*>("CancelButton")->click();
        });
        rig->form->SetupMMClick();
        QCOMPARE(shown, 7);
        auto* spin = rig->form->SetupForm->ComSpin;
        // The port spin box accepts only 1 to 99.
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 99);
    }
};

// Builds the application object and runs each private slot as a test. The moc include is needed
// because the Q_OBJECT classes live in this .cpp file.
QTEST_MAIN(OutputTest)
#include "OutputTest.moc"
