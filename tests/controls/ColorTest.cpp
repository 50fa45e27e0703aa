/*
 * Checks that kkm::colorFromBgr reads red from the low byte, green from the next and blue from the
 * third, and ignores the top byte.
 */
#include "controls/common/Color.h"

#include <QTest>

class ColorTest : public QObject {
    Q_OBJECT
private slots:
    void bgrValues_data() {
        QTest::addColumn<uint>("bgr");
        QTest::addColumn<QColor>("color");
        QTest::newRow("green 00008000h") << 0x00008000u << QColor(0, 128, 0);
        QTest::newRow("grey 00808080h") << 0x00808080u << QColor(128, 128, 128);
        QTest::newRow("red is the low byte") << 0x000000FFu << QColor(255, 0, 0);
        QTest::newRow("blue is the third byte") << 0x00FF0000u << QColor(0, 0, 255);
        // Each byte lands in its own channel, so 0x00123456 gives red 0x56, green 0x34 and blue
        // 0x12, and swapping any two channels fails.
        QTest::newRow("mixed") << 0x00123456u << QColor(0x56, 0x34, 0x12);
        QTest::newRow("top byte ignored") << 0xFF0000FFu << QColor(255, 0, 0);
    }
    void bgrValues() {
        QFETCH(uint, bgr);
        QFETCH(QColor, color);
        QCOMPARE(kkm::colorFromBgr(bgr), color);
    }
};

int RunColorTests(int argc, char** argv) {
    ColorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ColorTest.moc"
