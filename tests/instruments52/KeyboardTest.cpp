// The keyboard instrument: the scan stream's parser, and the window against the bench's keyboard
// matrix for both models.

#include "Rig.h"
#include "station/instruments52/BevelPanel.h"
#include "station/instruments52/KeyStream.h"
#include "station/instruments52/KeybInstrUnit.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using kkm::test::Rig;

namespace {

// The register's key matrix: columns 01h ... 80h (board column 0-7), row bits 0-4.
const char* const kMatrix[8][5] = {
    {"b0", "b8", "bProc", "bFC", nullptr},   {"b1", "b9", "bVT", "bKN", nullptr},
    {"b2", "b00", "bLeft", "bKR", nullptr},  {"b3", "bSep", "bRight", "bKL", nullptr},
    {"b4", "b1D", "bMult", "bKCH", nullptr}, {"b5", "b2V", "bDiv", "bKZ", nullptr},
    {"b6", "b3T", "bEqu", "bNL", nullptr},   {"b7", "b4C", "bSB", "bVV", "bProgon"},
};

using Pairs = QList<QPair<int, int>>;

// One key of kMatrix: its name, its board column 0-7 and its row bit 0-4.
struct BoardKey {
    QString name;
    int column, row;
};

// Goes column by column and skips the null entries, so the list holds 33 keys, four per column
// plus bProgon at column 7, row 4, which comes last.
QList<BoardKey> allKeys() {
    QList<BoardKey> keys;
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 5; ++r)
            if (kMatrix[c][r])
                keys.append({QString::fromLatin1(kMatrix[c][r]), c, r});
    return keys;
}

// Each int is cast to char, so data rows can list bytes such as 0xFE as plain numbers.
QByteArray bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v)
        b.append(static_cast<char>(x));
    return b;
}

// "00 FE FF" -> (FE, FF) pairs of the triples taken.
Pairs triples(const std::vector<KeyTriple>& t) {
    // Keeps the parser's order and drops nothing, so the comparison also checks how many triples
    // were taken.
    Pairs out;
    for (const KeyTriple& k : t)
        out.append({k.mask, k.sense});
    return out;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;
    std::unique_ptr<TKeybInstrForm> form;

    // With firmware false the controller stays silent, and Start has to go through the rig's
    // loader.
    void make(InstrModel model, bool firmware = true) {
        rig = std::make_unique<Rig>(model, firmware);
        form = std::make_unique<TKeybInstrForm>(rig->context, rig->profile());
        form->show();
    }
    // Lists names in keyDefs() order, so for two held keys the result is fixed, "b0,b8" for column
    // 0.
    QStringList pressedKeys() const {
        QStringList out;
        for (const KeyDef& k : keyDefs())
            if (form->isPressed(QString::fromLatin1(k.name)))
                out.append(QString::fromLatin1(k.name));
        return out;
    }
    // The scan ends with three zero bytes and the port closed.
    void verifyScanEnded() {
        // The three zero bytes are the last thing the PC sends, and the port is closed after them.
        QVERIFY(rig->sent().endsWith(QByteArray(3, '\0')));
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
        QVERIFY(form->ExitButton->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
    }

private slots:
    void cleanup() {
        form.reset();
        rig.reset();
    }

    void parserTakesTriplesOnlyAtAValidStart_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Pairs>("taken");
        using L = Pairs;
        QTest::newRow("clean") << bytes({0, 0xFE, 0xFF, 0, 0xFD, 0xFE, 0, 0xFF, 0xFF})
                               << L{{0xFE, 0xFF}, {0xFD, 0xFE}, {0xFF, 0xFF}};
        // The zero of the second triple is lost: its rest is passed over, the third comes whole.
        QTest::newRow("lost start")
            << bytes({0, 0xFE, 0xFF, 0xFD, 0xFE, 0, 0xFB, 0xFD}) << L{{0xFE, 0xFF}, {0xFB, 0xFD}};
        // The mask of the first is lost: 00 FF 00 reads as the all-high step, which shows no key.
        QTest::newRow("lost mask")
            << bytes({0, 0xFF, 0, 0xFD, 0xFE, 0, 0xFB, 0xFD}) << L{{0xFF, 0x00}, {0xFB, 0xFD}};
        // FC has two bits clear, so 00 FC FE is not taken; the parser moves on and takes 00 F7 FE.
        QTest::newRow("two bits clear is no mask")
            << bytes({0, 0xFC, 0xFE, 0, 0xF7, 0xFE}) << L{{0xF7, 0xFE}};
        // 55 and FE come before any zero and are passed over; the zero at index 2 is followed by
        // another 00, which is not a mask, so the triple starts at the second zero: 00 BF FB.
        QTest::newRow("noise before the stream")
            << bytes({0x55, 0xFE, 0x00, 0, 0xBF, 0xFB}) << L{{0xBF, 0xFB}};
    }
    // The byte-by-byte parser must carry a partly read triple from one feed() call to the next to
    // give the same result.
    void parserTakesTriplesOnlyAtAValidStart() {
        QFETCH(QByteArray, stream);
        QFETCH(Pairs, taken);
        KeyStreamParser whole;
        QCOMPARE(triples(whole.feed(stream)), taken);
        // Byte by byte, as the port hands them over, gives the same.
        KeyStreamParser split;
        std::vector<KeyTriple> got;
        for (char c : stream) {
            const auto t = split.feed(QByteArray(1, c));
            got.insert(got.end(), t.begin(), t.end());
        }
        QCOMPARE(triples(got), taken);
    }

    // With the strict three-byte reading, one lost byte shifts every later triple; here the
    // stream is back in step at the next triple and no key reads wrong after it.
    void aLostByteDoesNotMisreadLaterKeys() {
        QByteArray stream;
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (int c = 0; c < 9; ++c) {
                // Step c clears column bit c, so c = 2 gives FB, and sense FD clears row bit 1,
                // which is b00 in kMatrix; step 8 gives FF, the all-high step. Three cycles make
                // 27 triples, 81 bytes.
                const uint8_t mask = c < 8 ? static_cast<uint8_t>(~(1u << c)) : 0xFF;
                stream += bytes({0, mask, c == 2 ? 0xFD : 0xFF}); // b00 held
            }
        }
        // Worked trace: after removing FD, bytes 3-5 read 00 FF 00 and are taken as the all-high
        // step, which shows no key; FB FD is passed over, and 00 F7 FF is back in step.
        stream.remove(4, 1); // the second triple's mask
        KeyStreamParser p;
        int wrong = 0;
        for (const KeyTriple& t : p.feed(stream))
            for (const KeyState& k : keyStates(t))
                wrong += k.pressed != (qstrcmp(k.key->name, "b00") == 0);
        QCOMPARE(wrong, 0);
    }

    // Clearing one column bit and one row bit must press exactly the named key and nothing else,
    // for each of the 33 keys.
    void matrixDecodesEveryKeyOnce() {
        for (const BoardKey& k : allKeys()) {
            const KeyTriple t{static_cast<uint8_t>(~(1u << k.column)),
                              static_cast<uint8_t>(~(1u << k.row))};
            QStringList pressed;
            for (const KeyState& s : keyStates(t))
                if (s.pressed)
                    pressed.append(QString::fromLatin1(s.key->name));
            QCOMPARE(pressed, QStringList{k.name});
        }
        // Row bit 4 only in column 80h; the all-high step and two columns at once show nothing.
        QVERIFY(keyStates({0xFE, 0xEF}).size() == 4);
        QCOMPARE(keyStates({0xFF, 0x00}).size(), size_t(0));
        QCOMPARE(keyStates({0xFC, 0x00}).size(), size_t(0));
        // 8 columns of four keys, plus bProgon, gives 33.
        QCOMPARE(keyDefs().size(), size_t(33));
    }

    void everyKeyShowsPressedAndComesBackUp_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("52TR") << int(InstrModel::Tr52);
        QTest::newRow("52TR-01") << int(InstrModel::Tr52_01);
    }
    // Before the scan, each key's label position and panel colour are saved, so "back up" can be
    // checked against the window's own layout.
    void everyKeyShowsPressedAndComesBackUp() {
        QFETCH(int, model);
        make(InstrModel(model));
        const QList<BoardKey> keys = allKeys();
        QCOMPARE(keys.size(), 33);
        QStringList failures;
        int index = 0;
        int phase = 0; // 0 press, 1 check pressed, 2 check released
        double due = 0;
        QMap<QString, QPoint> labelPos;
        QMap<QString, QColor> keyColour;
        for (const BoardKey& k : keys) {
            labelPos[k.name] = form->findChild<QLabel*>(k.name + "_Label")->pos();
            keyColour[k.name] = form->findChild<BevelPanel*>(k.name + "_Panel")->Color();
        }
        // Each key takes three paced steps: press it, check it is drawn pressed and release it,
        // then check it is back up; once all keys are done the scan is stopped.
        rig->hook = [&] {
            const double now = rig->rig.clock().now();
            if (now < due)
                return;
            if (index >= keys.size()) {
                form->StopButtonClick();
                return;
            }
            const BoardKey& k = keys[index];
            auto* panel = form->findChild<BevelPanel*>(k.name + "_Panel");
            auto* label = form->findChild<QLabel*>(k.name + "_Label");
            if (phase == 0) {
                rig->board().keys().press(k.column, k.row);
                phase = 1;
            } else if (phase == 1) {
                if (pressedKeys() != QStringList{k.name})
                    failures << k.name + " held: " + pressedKeys().join(',');
                // Drawn pressed means a white panel, no outer bevel, and the label moved 2 pixels
                // up and left.
                if (panel->Color() != QColor(Qt::white) ||
                    panel->BevelOuter() != BevelPanel::Bevel::None ||
                    label->pos() != labelPos[k.name] - QPoint(2, 2))
                    failures << k.name + " not drawn lowered";
                rig->board().keys().release(k.column, k.row);
                phase = 2;
            } else {
                if (!pressedKeys().isEmpty())
                    failures << k.name + " released: " + pressedKeys().join(',');
                if (label->pos() != labelPos[k.name] ||
                    panel->BevelOuter() != BevelPanel::Bevel::Raised ||
                    panel->Color() != keyColour[k.name])
                    failures << k.name + " not back up";
                phase = 0;
                ++index;
            }
            // One scan cycle is 9 triples of 3 bytes at 10 bits a byte and 9600 baud, 27 * 10000 /
            // 9600 = 28.1 ms, so 70 ms spans more than two.
            due = now + 70; // more than two scan cycles
        };
        form->StartButton->click();
        QCOMPARE(failures, QStringList());
        QCOMPARE(index, keys.size());
        QVERIFY(rig->prompter.records.isEmpty());
        verifyScanEnded();
        // On the 52TR-01 the form raises bit 3 of latch 1 before the scan starts.
        if (InstrModel(model) == InstrModel::Tr52_01)
            QVERIFY(rig->board().latch(1) & 0x08); // P1.3 raised before the scan
    }

    // b0 and b8 share column 0, so both must show pressed from one column's sense byte; while
    // held, each adds one beep per scan cycle.
    void twoKeysOfAColumnAndAHeldKeyBeeping() {
        make(InstrModel::Tr52);
        auto* b0 = form->findChild<QLabel*>("b0_Label");
        const QPoint home = b0->pos();
        int step = 0;
        double t0 = 0;
        int beepsAtHold = 0;
        QStringList seen;
        rig->hook = [&] {
            const double now = rig->rig.clock().now();
            if (step == 0) {
                rig->board().keys().press(0, 0); // b0
                rig->board().keys().press(0, 1); // b8
                t0 = now;
                step = 1;
            } else if (step == 1 && now > t0 + 60) {
                seen << pressedKeys().join(',');
                beepsAtHold = rig->beeps;
                t0 = now;
                step = 2;
            } else if (step == 2 && now > t0 + 280) {
                // About ten scan cycles: two keys beep once per cycle each.
                const int cycles = int(280 / (9 * 3 * 10000.0 / 9600));
                const int more = rig->beeps - beepsAtHold;
                if (more < 2 * (cycles - 1) || more > 2 * (cycles + 1))
                    seen << QStringLiteral("beeps %1 for %2 cycles").arg(more).arg(cycles);
                rig->board().keys().release(0, 1);
                t0 = now;
                step = 3;
            } else if (step == 3 && now > t0 + 60) {
                seen << pressedKeys().join(',');
                form->StopButtonClick();
                step = 4;
            }
        };
        form->StartButton->click();
        QCOMPARE(seen, (QStringList{"b0,b8", "b0"}));
        // The held key's label moved once and stays moved: Stop leaves it pressed.
        QCOMPARE(b0->pos(), home - QPoint(2, 2));
        verifyScanEnded();
        QCOMPARE(pressedKeys(), QStringList{"b0"});
        // Showing the window again releases every key on screen.
        form->hide();
        // Showing the window again releases every key on screen and puts the labels back home.
        form->show();
        QCOMPARE(pressedKeys(), QStringList());
        QCOMPARE(b0->pos(), home);
    }

    void stuckKeyShowsPressedFromTheStart() {
        make(InstrModel::Tr52_01);
        // Column 7, row 4 is bProgon, the only key on row bit 4; it is held down from before
        // Start.
        rig->board().keys().stuck.insert({7, 4}); // bProgon
        rig->hook = [&] {
            // About three scan cycles.
            if (rig->events > 30)
                form->StopButtonClick();
        };
        form->StartButton->click();
        QCOMPARE(pressedKeys(), QStringList{"bProgon"});
    }

    void closeOrEscDuringTheScanStopsIt_data() {
        QTest::addColumn<bool>("esc");
        QTest::newRow("close") << false;
        QTest::newRow("Esc") << true;
    }
    // The close request comes once, after 50 ms of virtual time, while the scan holds the link;
    // the window stays visible with the busy cursor until the click handler returns.
    void closeOrEscDuringTheScanStopsIt() {
        QFETCH(bool, esc);
        make(InstrModel::Tr52);
        bool asked = false;
        rig->hook = [&] {
            if (!asked && rig->rig.clock().now() > 50) {
                asked = true;
                if (esc)
                    QTest::keyClick(form.get(), Qt::Key_Escape);
                else
                    form->close();
                // The scan still owns the link: the window waits for it, showing that it works.
                QVERIFY(form->isVisible());
                QCOMPARE(form->cursor().shape(), Qt::BusyCursor);
            }
        };
        form->StartButton->click();
        QVERIFY(asked);
        // The close follows once the start handler has unwound.
        QVERIFY(form->cursor().shape() != Qt::BusyCursor);
        QTRY_VERIFY(!form->isVisible());
        verifyScanEnded();
        // The firmware is back waiting for frames.
        rig->rig.clock().advance(100);
        // 100 ms after the scan ended, the controller accepts a fresh open, so the scan left it
        // waiting for frames.
        QVERIFY(rig->link->Open());
        rig->link->Close();
    }

    void silentControllerCallsTheLoader_data() {
        QTest::addColumn<bool>("loads");
        QTest::newRow("refused") << false;
        QTest::newRow("loaded") << true;
    }
    // With no firmware, Start calls the loader once; when it loads, the service firmware starts
    // and the scan runs until the hook stops it at 2000 ms.
    void silentControllerCallsTheLoader() {
        QFETCH(bool, loads);
        make(InstrModel::Tr52_01, false);
        rig->loader = [&] {
            if (loads)
                rig->rig.startServiceFirmware();
            return loads;
        };
        rig->hook = [&] {
            if (rig->rig.clock().now() > 2000)
                form->StopButtonClick();
        };
        form->StartButton->click();
        QCOMPARE(rig->loaderCalls, 1);
        QVERIFY(rig->prompter.records.isEmpty());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
        // Refused: no scan was started, so nothing was sent after the probe.
        QCOMPARE(rig->sent().endsWith(QByteArray(3, '\0')), loads);
    }

    void scanNotAcceptedTellsNoLink_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("framesBefore");
        // Probe, probe of the second open, (52TR-01) the P1.3 write, then the scan request.
        QTest::newRow("52TR") << int(InstrModel::Tr52) << 2;
        QTest::newRow("52TR-01") << int(InstrModel::Tr52_01) << 3;
    }
    // The controller answers framesBefore frames and then goes silent, so the scan request is the
    // first frame left unanswered, and Start shows the no-link message.
    void scanNotAcceptedTellsNoLink() {
        QFETCH(int, model);
        QFETCH(int, framesBefore);
        make(InstrModel(model));
        rig->board().monitorFaults().silentAfterFrames = framesBefore;
        form->StartButton->click();
        QCOMPARE(rig->prompter.told(), QStringList{"Нет связи с микроконтроллером"});
        QCOMPARE(rig->prompter.records.first().caption, QStringLiteral("Информация"));
        QCOMPARE(rig->prompter.records.first().icon, MessageIcon::Information);
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
    }

    void windowDesign() {
        make(InstrModel::Tr52);
        QCOMPARE(form->windowTitle(), QStringLiteral("Тест клавиатуры"));
        // The expected size, geometries and colours are the window's fixed layout; bKZ is red and
        // bFC is blue.
        QCOMPARE(form->size(), QSize(476, 384));
        QCOMPARE(form->findChild<QToolButton*>("StopButton")->toolTip(),
                 QStringLiteral("Остановить"));
        auto* vv = form->findChild<BevelPanel*>("bVV_Panel");
        QCOMPARE(vv->geometry(), QRect(264, 224, 49, 105));
        QCOMPARE(vv->Color(), QColor(148, 148, 148));
        QCOMPARE(form->findChild<BevelPanel*>("bKZ_Panel")->Color(), QColor(255, 0, 0));
        QCOMPARE(form->findChild<BevelPanel*>("bFC_Panel")->Color(), QColor(0, 0, 255));
        QCOMPARE(form->findChild<QLabel*>("b1D_Label")->text(), QStringLiteral("1д"));
        QCOMPARE(form->findChild<BevelPanel*>("Led6_Panel")->Color(), QColor(0, 64, 0));
    }
};

// Runs every private slot of a fresh KeyboardTest and returns QTest::qExec's result.
int RunKeyboardTests(int argc, char** argv) {
    KeyboardTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "KeyboardTest.moc"
