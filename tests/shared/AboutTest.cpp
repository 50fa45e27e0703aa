// The About box of every program: each program's texts and the version read from the program
// file.

#include "forms/about/About.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kkm;

// Checks the About box for each program: the product texts, which version label it carries, and
// how the version is taken from the file-version callback.
class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void textsPerProgram_data();
    void textsPerProgram();
    void versionIsReadEachTimeTheBoxOpens();
    void shortVersionKeepsTheDesignText();
    void okCloses();
};

// fromFile is true only for PresetTool52TR_01. Only that row expects the label named VersionLabel,
// filled from the file; the others expect a fixed label named Version.
void AboutTest::textsPerProgram_data() {
    QTest::addColumn<int>("program");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("PresetTool52TR_01")
        << int(AboutProgram::PresetTool52TR_01)
        << QStringList{"ККМ ВЕЛ-52ТР-01", "Программирование", "начальных установок"} << "Версия 1.0"
        << true;
    QTest::newRow("PresetTool52TR")
        << int(AboutProgram::PresetTool52TR)
        << QStringList{"ККМ ВЕЛ-52ТР", "Программирование", "начальных установок"} << "Версия 1.0"
        << false;
    QTest::newRow("FiscalView52TR")
        << int(AboutProgram::FiscalView52TR)
        << QStringList{"ВЕЛ-52TR", "Сервис   фискальной   памяти ", "контрольно-кассовой машины "}
        << "Версия 1.0" << false;
    QTest::newRow("BoardBench52TR")
        << int(AboutProgram::BoardBench52TR)
        << QStringList{"Диагностика неисправностей \nблока управления \n\nККМ ВЕЛ-52TR"}
        << "Версия 1.2" << false;
    QTest::newRow("BoardBenchQ47")
        << int(AboutProgram::BoardBenchQ47)
        << QStringList{"Диагностика неисправностей \nблока управления \n\nККМ \"ВЕЛ-Q47\""}
        << "Версия 1.1" << false;
    QTest::newRow("FirmwareDeskQ47")
        << int(AboutProgram::FirmwareDeskQ47)
        << QStringList{"ККМ \"ВЕЛ-Q47\"", "ККМ \"ВЕЛ-Q47-01\"", "Утилита сервиса программного",
                       "обеспечения контрольно-", "кассовой машины "}
        << "Версия 1.3" << false;
}

void AboutTest::textsPerProgram() {
    QFETCH(int, program);
    QFETCH(QStringList, texts);
    QFETCH(QString, version);
    QFETCH(bool, fromFile);
    // The file version is ignored where the version is fixed.
    TAboutBox box(aboutProfile(AboutProgram(program)), nullptr, [] { return QString("1.0.0.17"); });
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QStringList shown;
    for (QLabel* l : box.ProductLabels)
        shown << l->text();
    QCOMPARE(shown, texts);
    QCOMPARE(box.findChild<QLabel*>("ProductName")->text(), texts.first());
    // fromFile picks which label must exist, and the check below requires the other one to be
    // absent.
    auto* label = box.findChild<QLabel*>(fromFile ? "VersionLabel" : "Version");
    QVERIFY(label);
    QCOMPARE(label->text(), version);
    QVERIFY(!box.findChild<QLabel*>(fromFile ? "Version" : "VersionLabel"));
    // Plain text keeps the label from reading the version as rich text.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void AboutTest::versionIsReadEachTimeTheBoxOpens() {
    QString fileVersion = "1.0.0.3";
    TAboutBox box(aboutProfile(AboutProgram::FiscalView52TR_01), nullptr,
                  [&] { return fileVersion; });
    QCOMPARE(box.VersionLabel->text(), QStringLiteral("Версия")); // the design text
    for (int i = 0; i < 2; ++i) {
        box.show();
        QCOMPARE(box.VersionLabel->text(), QStringLiteral("Версия 1.0"));
        box.hide();
    }
    fileVersion = "1.2.0.2";
    box.show();
    QCOMPARE(box.VersionLabel->text(), QStringLiteral("Версия 1.2"));
}

// A file version "5" has no dot-separated parts, and the label still reads "Версия 1.0".
void AboutTest::shortVersionKeepsTheDesignText() {
    TAboutBox box(aboutProfile(AboutProgram::PresetTool52TR_01), nullptr,
                  [] { return QString("5"); });
    box.show();
    QCOMPARE(box.VersionLabel->text(), QStringLiteral("Версия 1.0"));
}

void AboutTest::okCloses() {
    TAboutBox box(aboutProfile(AboutProgram::FirmwareDesk52TR_01), nullptr,
                  [] { return QString("1.2.0.2"); });
    // A zero-delay timer fires inside exec's event loop, once the box is running, so the check and
    // the click happen while it is modal.
    QTimer::singleShot(0, &box, [&] {
        QCOMPARE(box.VersionLabel->text(), QStringLiteral("Версия 1.2"));
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    // OK is the default button, so Enter would also accept the box.
    QVERIFY(box.OKButton->isDefault());
}

QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
