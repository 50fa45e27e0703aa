#include "controls/common/GaugeBar.h"

#include <QImage>
#include <QProgressBar>
#include <QTest>

using kkm::GaugeBar;

namespace {

// The fiscal viewer's gauge: a frame of its own inside the widget.
const QString kFramedSheet =
    QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                   "QProgressBar::chunk { background: #0000FF; }");

// The same look on a gauge and on a plain progress bar.
void dress(QProgressBar& bar, int minimum, int maximum, QSize size, bool text,
           const QString& sheet) {
    bar.resize(size);
    bar.setRange(minimum, maximum);
    bar.setTextVisible(text);
    bar.setAlignment(Qt::AlignCenter);
    bar.setStyleSheet(sheet);
}

QImage look(QProgressBar& bar) {
    return bar.grab().toImage();
}

} // namespace

class GaugeBarTest : public QObject {
    Q_OBJECT
private slots:
    // Through every position of the range, one step at a time: the gauge keeps every position,
    // looks at each step as a plain bar set to it, and hands few of them on to the bar; the
    // last one reaches it.
    void everyStepLooksAsAPlainBar_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("mostValues"); // of the values that reach the bar; 0: any number
        QTest::newRow("0..4096 at 151") << 0 << 4096 << QSize(151, 12) << false << QString() << 512;
        QTest::newRow("0..4096 at 151, framed by a style sheet")
            << 0 << 4096 << QSize(151, 12) << false << kFramedSheet << 512;
        QTest::newRow("0..4096 at 339") << 0 << 4096 << QSize(339, 17) << false << QString() << 512;
        QTest::newRow("-7..1000 at 37") << -7 << 1000 << QSize(37, 10) << false << QString() << 128;
        QTest::newRow("0..100 at 209 with its percentage")
            << 0 << 100 << QSize(209, 22) << true << QString() << 0;
        QTest::newRow("0..474 at 200 with its percentage")
            << 0 << 474 << QSize(200, 17) << true << QString() << 0;
        QTest::newRow("5..5, empty") << 5 << 5 << QSize(100, 17) << false << QString() << 1;
    }
    void everyStepLooksAsAPlainBar() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(QSize, size);
        QFETCH(bool, text);
        QFETCH(QString, sheet);
        QFETCH(int, mostValues);
        GaugeBar gauge;
        QProgressBar plain;
        dress(gauge, minimum, maximum, size, text, sheet);
        dress(plain, minimum, maximum, size, text, sheet);
        int values = 0;
        connect(&gauge, &QProgressBar::valueChanged, this, [&values] { ++values; });
        for (int position = minimum; position <= maximum; ++position) {
            gauge.setPosition(position);
            plain.setValue(position);
            QCOMPARE(gauge.position(), position);
            // A long range is looked at near its ends and at every fourth step between.
            const bool sample = maximum - minimum <= 500 || position % 4 == 0 ||
                                position - minimum < 64 || maximum - position < 64;
            if (sample && look(gauge) != look(plain))
                QFAIL(qPrintable(QStringLiteral("the gauge at %1 shows %2, which looks otherwise")
                                     .arg(position)
                                     .arg(gauge.value())));
        }
        QCOMPARE(gauge.value(), maximum);
        if (mostValues > 0)
            QVERIFY2(values <= mostValues, qPrintable(QString::number(values)));
    }

    // Positions past either end are held at it.
    void positionsStayInTheRange() {
        GaugeBar gauge;
        gauge.resize(151, 12);
        gauge.setRange(0, 4096);
        gauge.setPosition(5000);
        QCOMPARE(gauge.position(), 4096);
        QCOMPARE(gauge.value(), 4096);
        gauge.setPosition(-3);
        QCOMPARE(gauge.position(), 0);
        QCOMPARE(gauge.value(), 0);
    }

    // What is set on the bar directly is the position from then on.
    void followsValuesSetDirectly() {
        GaugeBar gauge;
        gauge.resize(151, 12);
        gauge.setRange(0, 4096);
        QCOMPARE(gauge.position(), 0); // a new bar shows no value
        gauge.setPosition(1000);
        gauge.setPosition(1001);
        QCOMPARE(gauge.value(), 1000); // the same length: the bar keeps its value
        gauge.setValue(10);
        QCOMPARE(gauge.position(), 10);
        gauge.setPosition(11);
        gauge.setValue(3000);
        QCOMPARE(gauge.position(), 3000);
        gauge.reset();
        QCOMPARE(gauge.position(), 0);
        gauge.setPosition(2001);
        QCOMPARE(gauge.value(), 2001); // a reset bar takes the next position whatever it is
        gauge.setPosition(2002);
        gauge.setRange(0, 2001); // the value stays within: the position is held at the end
        QCOMPARE(gauge.position(), 2001);
        gauge.setRange(100, 200); // the value falls out: the bar is reset
        QCOMPARE(gauge.position(), 100);
        gauge.setRange(0, 4096); // the reset value, now within, is what the bar shows
        QCOMPARE(gauge.position(), 99);
        gauge.setPosition(100);
        QCOMPARE(gauge.value(), 100);
        gauge.setValue(0);
        QCOMPARE(gauge.position(), 0);
    }

    // A new size or style of a bar on show brings it to the position kept.
    void newSizeOrStyleShowsThePosition() {
        QWidget window;
        window.resize(400, 40);
        GaugeBar& gauge = *new GaugeBar(&window);
        window.show();
        gauge.resize(151, 12);
        gauge.setTextVisible(false);
        gauge.setRange(0, 4096);
        gauge.setPosition(980);
        gauge.setPosition(1000);
        QCOMPARE(gauge.value(), 980);
        gauge.resize(339, 17);
        QCOMPARE(gauge.value(), 1000);
        gauge.setPosition(1001);
        QCOMPARE(gauge.value(), 1000);
        gauge.setStyleSheet(kFramedSheet);
        QCOMPARE(gauge.value(), 1001);
    }
};

int RunGaugeBarTests(int argc, char** argv) {
    GaugeBarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GaugeBarTest.moc"
