// The start of every program: Qt's own dialogs, buttons and texts in Russian.

#include "forms/common/ProgramStart.h"
#include "forms/common/FileListModel.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class ProgramStartTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so each of them checks the application as
    // kkm::startProgram left it; a false return fails the run before any of them starts.
    void initTestCase() { QVERIFY(kkm::startProgram(*qApp)); }

    // Ok is in the box too but is not compared; only the three buttons whose Russian texts are
    // fixed here are checked.
    void standardButtonsAreRussian() {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Open | QDialogButtonBox::Save);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Открыть"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
    }

    // Qt's own file dialog, as the programs show it: its buttons, labels and questions.
    void fileDialogIsRussian() {
        QFileDialog dialog(nullptr, QStringLiteral("Сохранить"), QDir::tempPath());
        // The Qt widget dialog is forced because a native dialog has no QDialogButtonBox child for
        // findChild to reach.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // Each button's text is checked for the English words, and a failing text is printed
        // through QVERIFY2.
        for (QAbstractButton* b : buttons->buttons())
            QVERIFY2(!b->text().contains(QLatin1String("Cancel")) &&
                         !b->text().contains(QLatin1String("Save")),
                     qPrintable(b->text()));
        // translate returns the source text unchanged when no installed translator covers it, so a
        // different result proves the QFileDialog context is translated.
        QVERIFY(QCoreApplication::translate("QFileDialog", "File &name:") !=
                QLatin1String("File &name:"));
        // The key must match Qt's source text exactly, line break included, or translate would
        // return it unchanged even with a translator installed.
        const char* overwrite = "%1 already exists.\nDo you want to replace it?";
        QVERIFY(QCoreApplication::translate("QFileDialog", overwrite) != QLatin1String(overwrite));
    }

    // Under the C locale of many Linux machines, Qt's calendars and file dialog speak Russian too.
    void calendarAndFileDialogAreRussian() {
        // This precondition comes from main, which sets LC_ALL and LANG to C, so the Russian texts
        // below cannot come from the machine's locale.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        QDateEdit edit(QDate(2026, 12, 16));
        edit.setCalendarPopup(true);
        QCOMPARE(edit.calendarWidget()->locale().standaloneMonthName(12),
                 QStringLiteral("декабрь"));
        QCalendarWidget calendar;
        calendar.setSelectedDate(QDate(2026, 12, 16));
        calendar.show();
        // This object name belongs to the month button in the calendar's navigation bar.
        auto* month = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QStringLiteral("декабрь"));

        QTemporaryDir dir;
        QFile file(dir.filePath("a.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
        file.close();
        QFileSystemModel files;
        // QFileSystemModel gathers its rows and file details asynchronously, which is why the
        // checks below poll with QTRY_ rather than reading once.
        files.setRootPath(dir.path());
        kkm::FileListModel model;
        model.setSourceModel(&files);
        // FileListModel is a proxy over files, so source indexes are mapped before its data is
        // read.
        const QModelIndex index = model.mapFromSource(files.index(file.fileName()));
        QTRY_VERIFY(!model.data(index.siblingAtColumn(1)).toString().isEmpty());
        QCOMPARE(model.data(index.siblingAtColumn(1)).toString(),
                 QLocale(QLocale::Russian).formattedDataSize(3000));
        const QString date = model.data(index.siblingAtColumn(3)).toString();
        // The file was written just now, so its date is today's, with either a four- or a
        // two-digit year.
        QVERIFY2(date.startsWith(QDate::currentDate().toString("dd.MM.yyyy")) ||
                     date.startsWith(QDate::currentDate().toString("dd.MM.yy")),
                 qPrintable(date));
        QCOMPARE(model.data(index.siblingAtColumn(0)).toString(), QStringLiteral("a.dat"));
        // The type column: the suite's own files and folders as on the bench PCs, not "Folder".
        QCOMPARE(model.data(index.siblingAtColumn(2)).toString(), QStringLiteral("Файл \"DAT\""));
        // The folder appears only after the model is watching the directory, so QTRY_COMPARE waits
        // for it to arrive.
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QModelIndex sub = model.mapFromSource(files.index(dir.filePath("sub")));
        QTRY_COMPARE(model.data(sub.siblingAtColumn(2)).toString(),
                     QStringLiteral("Папка с файлами"));
    }

    // Nothing is appended to the windows' own captions.
    void noDisplayNameIsSet() {
        // An unset display name falls back to the application name, so equality means no display
        // name was set.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }
};

// As on a machine whose locale is C.
int main(int argc, char** argv) {
    // The variables are set before QApplication exists, so the application starts with the C
    // locale that calendarAndFileDialogAreRussian asserts.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    QApplication app(argc, argv);
    // main is written out instead of QTEST_MAIN so that the environment is set first.
    ProgramStartTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "ProgramStartTest.moc"
