// The start of every program: Qt's own dialogs, buttons and texts in Russian.

#include "forms/common/ProgramStart.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class ProgramStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(kkm::startProgram(*qApp)); }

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
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        for (QAbstractButton* b : buttons->buttons())
            QVERIFY2(!b->text().contains(QLatin1String("Cancel")) &&
                         !b->text().contains(QLatin1String("Save")),
                     qPrintable(b->text()));
        QVERIFY(QCoreApplication::translate("QFileDialog", "File &name:") !=
                QLatin1String("File &name:"));
        const char* overwrite = "%1 already exists.\nDo you want to replace it?";
        QVERIFY(QCoreApplication::translate("QFileDialog", overwrite) != QLatin1String(overwrite));
    }

    // Nothing is appended to the windows' own captions.
    void noDisplayNameIsSet() {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }
};

QTEST_MAIN(ProgramStartTest)
#include "ProgramStartTest.moc"
