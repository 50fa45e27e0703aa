// The programs' file dialogs as a technician meets them: the question before a save replaces a
// file, also when the extension is added to the name typed, and the folder kept from one dialog
// to the next within the program's run.

#include "forms/common/ProgramStart.h"
#include "forms/common/QtPrompter.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `step` on the dialog or box of type T once it is the modal window on top.
template <typename T> void whenShown(std::function<void(T*)> step) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(w);
        }
    });
    timer->start(5);
}

// Types `name` into the file dialog and presses Enter there.
void typeAndAccept(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(kkm::startProgram(*qApp)); }

    // The settings utility's save: "c_locale" typed over an existing c_locale.dat. "Нет" leaves
    // the dialog open on the same name; "Да" gives the file with its extension.
    void nameWithoutTheExtensionOverAnExistingFileAsks() {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("c_locale.dat"));
        write(existing, "[Main]\r\nLimitSum=2500.75\r\n");
        kkm::QtPrompter prompter;
        QStringList questions;
        bool stayedOpen = false;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            whenShown<QMessageBox>([&](QMessageBox* box) {
                questions << box->text();
                box->button(QMessageBox::No)->click();
            });
            typeAndAccept(dialog, QStringLiteral("c_locale"));
            stayedOpen = dialog->isVisible();
            whenShown<QMessageBox>([&](QMessageBox* box) {
                questions << box->text();
                box->button(QMessageBox::Yes)->click();
            });
            typeAndAccept(dialog, QStringLiteral("c_locale"));
        });
        const kkm::SaveChoice choice =
            prompter.saveFile(QStringLiteral("Сохранить"), dir.path(),
                              QStringLiteral("Файлы установок (*.dat);;Все файлы (*.*)"),
                              kkm::defaultSuffix(QStringLiteral("dat")));
        QVERIFY(stayedOpen);
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0], QCoreApplication::translate(
                                   "QFileDialog", "%1 already exists.\nDo you want to replace it?")
                                   .arg(QStringLiteral("c_locale.dat")));
        QCOMPARE(choice.path, existing);
        QCOMPARE(choice.filter, 1);
    }

    // A name whose file does not exist, and one typed with its extension over a file, as the
    // rule of the fiscal-memory service makes them (filter 2: ".bin").
    void namingRuleAndFilterReachTheSave() {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("image.bin")), "old");
        const kkm::SaveNaming rule = [](const QString& chosen, int filter) {
            return chosen + (filter == 2 ? QStringLiteral(".bin") : QStringLiteral(".txt"));
        };
        kkm::QtPrompter prompter;
        int asked = 0;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            dialog->selectNameFilter(dialog->nameFilters().value(1));
            typeAndAccept(dialog, QStringLiteral("report"));
        });
        kkm::SaveChoice choice = prompter.saveFile(
            QStringLiteral("Сохранить"), dir.path(),
            QStringLiteral("Текстовые файлы (*.txt);;Бинарные файлы (*.bin)"), rule);
        QCOMPARE(choice.path, dir.filePath(QStringLiteral("report.bin")));
        QCOMPARE(choice.filter, 2);

        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            whenShown<QMessageBox>([&](QMessageBox* box) {
                ++asked;
                box->button(QMessageBox::No)->click();
            });
            dialog->selectNameFilter(dialog->nameFilters().value(1));
            typeAndAccept(dialog, QStringLiteral("image"));
            QVERIFY(dialog->isVisible());
            dialog->reject();
        });
        choice = prompter.saveFile(
            QStringLiteral("Сохранить"), dir.path(),
            QStringLiteral("Текстовые файлы (*.txt);;Бинарные файлы (*.bin)"), rule);
        QCOMPARE(asked, 1);
        QVERIFY(choice.path.isEmpty());
    }

    // TapeProbe's save after a save into another folder: the dialog starts where the last one
    // ended, with the file name it offers; so does an open dialog after it.
    void theNextDialogStartsWhereTheLastEnded() {
        QTemporaryDir program, elsewhere;
        kkm::QtPrompter prompter;
        const QString offered = program.filePath(QStringLiteral("Eklz_.txt"));
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->directory().absolutePath(), QDir(program.path()).absolutePath());
            typeAndAccept(dialog, elsewhere.filePath(QStringLiteral("first")));
        });
        QCOMPARE(prompter.saveFileName(QStringLiteral("Сохранить как"), offered,
                                       QStringLiteral("Текстовый файл (*.txt)"),
                                       kkm::defaultSuffix(QStringLiteral("txt"))),
                 elsewhere.filePath(QStringLiteral("first.txt")));

        QString startedIn, name;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            startedIn = dialog->directory().absolutePath();
            name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        prompter.saveFileName(QStringLiteral("Сохранить как"), offered,
                              QStringLiteral("Текстовый файл (*.txt)"));
        QCOMPARE(startedIn, QDir(elsewhere.path()).absolutePath());
        QCOMPARE(name, QStringLiteral("Eklz_.txt"));

        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        prompter.openFileName(QStringLiteral("Открыть"), program.path(),
                              QStringLiteral("Бинарные файлы (*.bin)"));
        QCOMPARE(startedIn, QDir(elsewhere.path()).absolutePath());
    }
};

QTEST_MAIN(FileDialogTest)
#include "FileDialogTest.moc"
