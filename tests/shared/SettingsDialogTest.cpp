// What the settings dialogs share: the port box, and OK that closes only once the settings are in
// the file.

#include "forms/common/SettingsDialog.h"
#include "core/text/IniFile.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace kkm;

class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void portBoxTakesOneToNinetyNine() {
        QDialog dialog;
        QSpinBox* spin = addPortSpin(&dialog);
        QCOMPARE(spin->objectName(), QStringLiteral("ComSpin"));
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 99);
        QCOMPARE(spin->findChild<QLineEdit*>()->maxLength(), 2);
    }

    void writtenSettingsCloseTheDialog() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(QStringLiteral("Program.ini")));
        ScriptedPrompter prompter;
        QDialog dialog;
        dialog.show();
        const bool written = ini.WriteInteger(QStringLiteral("Общие"), QStringLiteral("Порт"), 3);
        QVERIFY(acceptWhenWritten(&dialog, written, ini, &prompter));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(prompter.records.isEmpty());
    }

    // Nothing chosen is lost: the dialog stays open and says which file and why.
    void unwrittenSettingsKeepTheDialogOpen() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(QStringLiteral("no/such/folder/Program.ini")));
        ScriptedPrompter prompter;
        QDialog dialog;
        dialog.show();
        const bool written = ini.WriteInteger(QStringLiteral("Общие"), QStringLiteral("Порт"), 3);
        QVERIFY(!written);
        QVERIFY(!acceptWhenWritten(&dialog, written, ini, &prompter));
        QVERIFY(dialog.isVisible());
        QCOMPARE(prompter.records.size(), 1);
        QCOMPARE(prompter.records.at(0).caption, QStringLiteral("Ошибка"));
        QCOMPARE(prompter.records.at(0).icon, MessageIcon::Error);
        QCOMPARE(prompter.records.at(0).text,
                 QStringLiteral("Не удалось записать настройки в файл %1:\n%2")
                     .arg(ini.FileName(), ini.lastError()));
        QVERIFY(!ini.lastError().isEmpty());
        // A reason of the caller's own takes the file's place.
        QVERIFY(!acceptWhenWritten(&dialog, false, ini, &prompter, QStringLiteral("disk full")));
        QVERIFY(prompter.told().last().endsWith(QStringLiteral(":\ndisk full")));
        // Without a prompter the dialog still stays open.
        QVERIFY(!acceptWhenWritten(&dialog, false, ini, nullptr));
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
