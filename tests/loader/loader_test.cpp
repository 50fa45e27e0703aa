/*
 * Tests the loader that writes the service firmware image into the bench CPU in place of the
 * register program, with its warning dialog and progress window. Each test builds a Station: a
 * temporary program folder with the fixture image and an INI file, a bench rig whose CPU starts
 * with the register program, and the loader wired to the rig's ports and clock. WarningAnswerer
 * watches the application for the warning form's Show event and answers the dialog one event-loop
 * turn later. The tests then check the CPU flash, the prompter's messages, the INI key, the
 * adapter's frames and the line log.
 */
#include "core/loader/KiaLoader.h"
#include "core/mk/MKClassUnit.h"
#include "forms/loader/CPUInfoUnit.h"
#include "forms/loader/MKProgProgressUnit.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// The return after the switch covers values outside the three enumerators.
Model modelOf(KiaProgram p) {
    switch (p) {
    case KiaProgram::BoardBench52TR_01:
        return Model::Tr52_01;
    case KiaProgram::BoardBench52TR:
        return Model::Tr52;
    case KiaProgram::BoardBenchQ47:
        return Model::Q47;
    }
    return Model::Tr52;
}

// Every program but 52TR-01, Q47 included, gets the 52TR code-frame program.
MkProgram mkProgramOf(KiaProgram p) {
    return p == KiaProgram::BoardBench52TR_01 ? MkProgram::BoardBench52TR_01
                                              : MkProgram::BoardBench52TR;
}

// Gives an empty array for a name that is not among the fixtures.
QByteArray fixture(const QString& name) {
    for (const FixtureImage& f : fixtureImages()) {
        if (f.name == name)
            return f.bytes;
    }
    return {};
}

// One test station on one bench: the program folder with its images and INI file, the loader's
// two windows, and the bench whose CPU holds the register's own program.
struct Station {
    explicit Station(KiaProgram program)
        : profile(kiaLoaderProfile(program)), rig(modelOf(program)),
          ini(QDir(dir.path()).filePath("station.ini")), warning(profile.warning, ini, &prompter),
          loader(profile, platform, ini, warning, progress), mk(platform, mkProgramOf(program)) {
        QFile image(imagePath());
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(fixture(profile.imageFile));
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        // The bound is checked before Qt processes events, so dialogs and timers run during the
        // load's waits while a run that takes too long is still caught.
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            QCoreApplication::processEvents();
        };
        platform.programFolder = dir.path();
        platform.prompter = &prompter;
        // The probe runs before the CPU is started with the register program below.
        if (profile.probeFirst)
            loader.ServiceRunning = codeFrameProbe(mk);
        rig.startCpu(registerProgramImage(Cpu::kFlashSize, "register"));
    }

    // Only the 52TR-01 call takes askWarning; the 52TR and Q47 calls decide on the warning
    // themselves.
    bool load(bool askWarning = true) {
        switch (profile.program) {
        case KiaProgram::BoardBench52TR_01:
            return loader.WriteKiaToCpu(askWarning);
        case KiaProgram::BoardBench52TR:
            return loader.WriteKiaToCpu();
        case KiaProgram::BoardBenchQ47:
            return loader.WriteKiaToCpuQ47();
        }
        return false;
    }

    QString imagePath() const { return QDir(dir.path()).filePath(profile.imageFile); }

    // Whether the code-frame service firmware answers its probe now.
    bool serviceAnswers() {
        // Port 1 is opened and closed on each call, so the port is free again for the loader.
        mk.PortNumber = 1;
        const bool ok = mk.Open();
        mk.Close();
        return ok;
    }

    // Members are built in declaration order: dir before ini, whose path lies in it, and progress
    // and warning before loader, which is given both. The platform is filled in only in the
    // constructor body, after loader and mk were built with it.
    QTemporaryDir dir;
    const KiaLoaderProfile& profile;
    BenchRig rig;
    Platform platform;
    kkm::testing::WindowTestBound bound;
    ScriptedPrompter prompter;
    IniFile ini;
    TMKProgProgressForm progress;
    TCPUInfoForm warning;
    KiaLoader loader;
    TMicroController mk;
};

// The close box and Escape come after the box was ticked, so that a write would show.
enum class Answer { Yes, YesTicked, No, NoTicked, CloseBox, Escape };

// Answers the warning dialog when it comes up; `shown` tells whether it did. The dialog is
// recognised when it is shown, not at the first processed event: the load may process window
// messages during its long waits before the dialog is up. Keep the returned object for as long
// as the dialog may come.
class WarningAnswerer : public QObject {
public:
    // Resets the caller's flag and filters every object's events in the application. Qt removes
    // the filter when this object is destroyed.
    WarningAnswerer(Answer answer, bool* shown) : answer_(answer), shown_(shown) {
        *shown_ = false;
        qApp->installEventFilter(this);
    }

protected:
    // Returns false so the Show event still reaches the form; only the first Show is answered.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* form = qobject_cast<TCPUInfoForm*>(watched);
        if (form && event->type() == QEvent::Show && !*shown_) {
            *shown_ = true;
            // The answer is deferred to the next event-loop turn so the form finishes showing
            // first. With the form as context, the call is dropped if the form is gone by then.
            QTimer::singleShot(0, form, [form, answer = answer_] { respond(form, answer); });
        }
        return false;
    }

private:
    static void respond(TCPUInfoForm* form, Answer answer) {
        // The box is ticked for every answer except plain Yes and No, including CloseBox and
        // Escape.
        if (answer != Answer::Yes && answer != Answer::No)
            form->NotShowCB->setChecked(true);
        switch (answer) {
        case Answer::Yes:
        case Answer::YesTicked:
            form->OkButton->click();
            break;
        case Answer::No:
        case Answer::NoTicked:
            form->CancelButton->click();
            break;
        case Answer::CloseBox:
            form->close();
            break;
        case Answer::Escape:
            QTest::keyClick(form, Qt::Key_Escape);
            break;
        }
    }

    Answer answer_;
    bool* shown_;
};

// Dropping the returned pointer would destroy the answerer, and with it the filter, at once.
[[nodiscard]] std::unique_ptr<WarningAnswerer> answerWarningWhenShown(Answer answer, bool* shown) {
    return std::make_unique<WarningAnswerer>(answer, shown);
}

} // namespace

class LoaderTest : public QObject {
    Q_OBJECT
private slots:
    void loadsTheServiceFirmwareInPlaceOfTheRegisterProgram_data();
    void loadsTheServiceFirmwareInPlaceOfTheRegisterProgram();
    void warningDialogAndItsIniKey_data();
    void warningDialogAndItsIniKey();
    void unwritableIniIsToldAndTheAnswerStillHolds();
    void runningServiceFirmwareIsReportedAndNothingIsWritten();
    void progressWindowRefusesToCloseWhileTheAdapterWorks();
    void programmerFailureIsToldAndTheWindowHidden();
    void refusedImagePutsNothingOnTheLine_data();
    void refusedImagePutsNothingOnTheLine();
    void shortQ47ImageIsPaddedWithFFh();
    void progressWindowIsAPlainBlueBar();
};

void LoaderTest::loadsTheServiceFirmwareInPlaceOfTheRegisterProgram_data() {
    QTest::addColumn<KiaProgram>("program");
    QTest::newRow("52TR-01") << KiaProgram::BoardBench52TR_01;
    QTest::newRow("52TR") << KiaProgram::BoardBench52TR;
}

// Turning the image read-only proves the loader only reads it. The service firmware does not
// answer before the load but does after it, and the progress window ends hidden, closable and
// titled.
void LoaderTest::loadsTheServiceFirmwareInPlaceOfTheRegisterProgram() {
    QFETCH(KiaProgram, program);
    Station s(program);
    s.ini.WriteBool("Общие", "Предупреждение", true);
    // Image files are only read: a read-only one loads and stays read-only.
    QFile::setPermissions(s.imagePath(), QFile::ReadOwner | QFile::ReadGroup);
    QVERIFY(!s.serviceAnswers());

    QVERIFY(s.load());
    QVERIFY(s.prompter.records.isEmpty());
    QCOMPARE(s.rig.cpu().flash, fixture(s.profile.imageFile));
    QVERIFY(!s.rig.cpu().inReset());
    QVERIFY(s.serviceAnswers());
    QVERIFY(!s.progress.isVisible());
    QVERIFY(s.progress.CloseAllowed);
    QCOMPARE(s.progress.windowTitle(), QString("Загрузка сервисного ПО ..."));
    // No owner write bit was added back.
    QCOMPARE(QFile::permissions(s.imagePath()) & QFile::WriteOwner, QFile::Permissions());
}

void LoaderTest::warningDialogAndItsIniKey_data() {
    QTest::addColumn<KiaProgram>("program");
    QTest::addColumn<bool>("askWarning");
    // The rows record, per program, which answers write which value. Ticking writes 1, and a plain
    // Да writes 0. A non-zero key (1, 2) skips the dialog and loads. 52TR-01 without askWarning
    // neither shows the dialog nor writes the key.
    QTest::addColumn<QString>("iniBefore"); // empty: no key
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("iniAfter");
    QTest::addColumn<bool>("result");

    const auto tr01 = KiaProgram::BoardBench52TR_01;
    const auto tr = KiaProgram::BoardBench52TR;
    const auto q47 = KiaProgram::BoardBenchQ47;
    // clang-format off
    QTest::newRow("01 ask, no key, Да")       << tr01 << true  << ""  << Answer::Yes       << true  << "0" << true;
    QTest::newRow("01 ask, 0, Нет ticked")    << tr01 << true  << "0" << Answer::NoTicked  << true  << "1" << false;
    QTest::newRow("01 ask, 0, close box")     << tr01 << true  << "0" << Answer::CloseBox  << true  << "0" << false;
    QTest::newRow("01 ask, 1")                << tr01 << true  << "1" << Answer::No        << false << "1" << true;
    QTest::newRow("01 no ask, no key")        << tr01 << false << ""  << Answer::No        << false << ""  << true;
    QTest::newRow("52TR no key, Да ticked")   << tr   << true  << ""  << Answer::YesTicked << true  << "1" << true;
    QTest::newRow("52TR 0, Нет")              << tr   << true  << "0" << Answer::No        << true  << "0" << false;
    QTest::newRow("52TR no key, close box")   << tr   << true  << ""  << Answer::CloseBox  << true  << ""  << false;
    QTest::newRow("52TR 1")                   << tr   << true  << "1" << Answer::No        << false << "1" << true;
    QTest::newRow("Q47 no key, Да")           << q47  << true  << ""  << Answer::Yes       << true  << "0" << true;
    QTest::newRow("Q47 0, Escape")     << q47  << true  << "0" << Answer::Escape    << true  << "1" << false;
    QTest::newRow("Q47 2 (non-zero)")         << q47  << true  << "2" << Answer::No        << false << "2" << true;
    // clang-format on
}

void LoaderTest::warningDialogAndItsIniKey() {
    QFETCH(KiaProgram, program);
    QFETCH(bool, askWarning);
    QFETCH(QString, iniBefore);
    QFETCH(Answer, answer);
    QFETCH(bool, shown);
    QFETCH(QString, iniAfter);
    QFETCH(bool, result);

    Station s(program);
    if (!iniBefore.isEmpty())
        s.ini.WriteString("Общие", "Предупреждение", iniBefore);
    bool wasShown = false;
    const auto answering = answerWarningWhenShown(answer, &wasShown);
    QCOMPARE(s.load(askWarning), result);
    QCOMPARE(wasShown, shown);
    // An empty iniAfter means the key must not exist after the load.
    QCOMPARE(s.ini.ValueExists("Общие", "Предупреждение"), !iniAfter.isEmpty());
    if (!iniAfter.isEmpty())
        QCOMPARE(s.ini.ReadString("Общие", "Предупреждение", "?"), iniAfter);
    // The flash holds the image exactly when the load succeeded.
    QCOMPARE(s.rig.cpu().flash == fixture(s.profile.imageFile), result);
    // A declined warning ends the load without a message and without touching the adapter.
    QVERIFY(s.prompter.records.isEmpty());
    if (!result)
        QVERIFY(s.rig.adapter().frames().empty());
}

void LoaderTest::unwritableIniIsToldAndTheAnswerStillHolds() {
    Station s(KiaProgram::BoardBench52TR);
    // The INI file is a folder: it reads as empty and cannot be written.
    QVERIFY(QDir().mkpath(s.ini.FileName()));
    bool shown = false;
    const auto answering = answerWarningWhenShown(Answer::YesTicked, &shown);
    QVERIFY(s.load());
    QVERIFY(shown);
    // The one message is about the setting that could not be saved; the load still succeeds and
    // writes the image.
    QCOMPARE(s.prompter.records.size(), 1);
    QCOMPARE(s.prompter.records[0].caption, QString("Ошибка"));
    QVERIFY(s.prompter.records[0].text.startsWith("Не удалось сохранить настройку"));
    QCOMPARE(s.rig.cpu().flash, fixture(s.profile.imageFile));
}

void LoaderTest::runningServiceFirmwareIsReportedAndNothingIsWritten() {
    // Each program gets a fresh Station with the service firmware already running. The load stops
    // before the dialog, says so, and neither the CPU flash nor the adapter is touched.
    for (KiaProgram program : {KiaProgram::BoardBench52TR_01, KiaProgram::BoardBench52TR}) {
        Station s(program);
        s.rig.startServiceFirmware();
        const QByteArray before = s.rig.cpu().flash;
        bool shown = false;
        const auto answering = answerWarningWhenShown(Answer::Yes, &shown);
        QVERIFY(!s.load());
        QVERIFY(!shown);
        QCOMPARE(s.prompter.told(), QStringList{"Прошивка КИА уже в процессоре!"});
        QCOMPARE(s.prompter.records[0].caption, QString("Информация"));
        QCOMPARE(s.rig.cpu().flash, before);
        QVERIFY(s.rig.adapter().frames().empty());
    }
}

void LoaderTest::progressWindowRefusesToCloseWhileTheAdapterWorks() {
    QWidget owner; // outlives the station, whose progress window it owns for the test
    Station s(KiaProgram::BoardBench52TR);
    s.ini.WriteBool("Общие", "Предупреждение", true);
    owner.resize(600, 400);
    owner.show();
    s.progress.setParent(&owner, s.progress.windowFlags());
    QVERIFY(s.progress.windowFlags() & Qt::WindowStaysOnTopHint);

    QList<int> positions;
    int refused = 0;
    // The load calls this hook while the window is shown. Each call records the bar's position and
    // tries both the close box and Escape, so the counts below are one per hook call.
    s.progress.processEvents = [&] {
        QCoreApplication::processEvents();
        positions.append(s.progress.Gauge->position());
        QVERIFY(s.progress.isVisible());
        QVERIFY(!s.progress.isModal());
        // The user's close box, Escape and the main window all ask in vain.
        if (!s.progress.close() && s.progress.isVisible())
            ++refused;
        QTest::keyClick(&s.progress, Qt::Key_Escape);
        QVERIFY(s.progress.isVisible());
        // The main window is not blocked meanwhile.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    };
    QVERIFY(s.load());
    // All 33 hook calls saw the close refused.
    QCOMPARE(refused, 33);
    QCOMPARE(positions.size(), 33);
    QCOMPARE(positions.first(), 0);
    QCOMPARE(positions.last(), 31); // (0, 31, 32): the full bar
    QVERIFY(!s.progress.isVisible());
}

void LoaderTest::programmerFailureIsToldAndTheWindowHidden() {
    Station s(KiaProgram::BoardBench52TR_01);
    s.ini.WriteBool("Общие", "Предупреждение", true);
    // Three failures in turn: the adapter refuses enable, the adapter is silent, and COM1 is
    // already held. Each gives one message and leaves the window hidden.
    s.rig.adapter().setNoEnable(true);
    QVERIFY(!s.load());
    QCOMPARE(s.prompter.told(), QStringList{"Нет доступа к ЦПУ"});
    QCOMPARE(s.prompter.records[0].caption, QString("Ошибка"));
    QCOMPARE(s.prompter.records[0].icon, MessageIcon::Error);
    QVERIFY(!s.progress.isVisible());
    QVERIFY(s.progress.CloseAllowed);

    s.prompter.records.clear();
    s.rig.adapter().silent = true;
    QVERIFY(!s.load());
    QCOMPARE(s.prompter.told(), QStringList{"Нет связи с программатором"});
    QVERIFY(!s.progress.isVisible());

    // A port another program holds: the station's text, and beneath it why.
    s.prompter.records.clear();
    s.rig.adapter().silent = false;
    // This port stays open on COM1 for the rest of the test, so the loader's own open of COM1
    // fails.
    const std::unique_ptr<SerialPort> other = s.rig.ports().createPort();
    QVERIFY(other->open(1));
    QVERIFY(!s.load());
    QCOMPARE(s.prompter.told(), QStringList{"Ошибка инициализации COM-порта\r\nCOM1: порт занят"});
    QVERIFY(!s.progress.isVisible());
}

void LoaderTest::refusedImagePutsNothingOnTheLine_data() {
    QTest::addColumn<KiaProgram>("program");
    // 4096 and 8193 fall on either side of the required 8 KiB. The 220 MB row tests a huge file
    // without filling it.
    QTest::addColumn<int>("size");        // -1: no file, -2: a FIFO, -3: a link to /dev/zero
    QTest::addColumn<QString>("message"); // %1: the image's path
    QTest::newRow("52TR 4096") << KiaProgram::BoardBench52TR << 4096
                               << "Файл kia52tr.052 должен иметь размер 8кБ";
    QTest::newRow("52TR-01 8193") << KiaProgram::BoardBench52TR_01 << 8193
                                  << "Файл kia52tr_01.052 должен иметь размер 8кБ";
    QTest::newRow("52TR-01 missing")
        << KiaProgram::BoardBench52TR_01 << -1 << "Не найден файл kia52tr_01.052";
    QTest::newRow("Q47 missing") << KiaProgram::BoardBenchQ47 << -1
                                 << "Не найден файл kia_velq47.052";
    QTest::newRow("52TR 220 MB") << KiaProgram::BoardBench52TR << (220 << 20)
                                 << "Файл kia52tr.052 должен иметь размер 8кБ";
    QTest::newRow("52TR-01 FIFO")
        << KiaProgram::BoardBench52TR_01 << -2
        << "Не удалось прочитать файл %1: это канал (FIFO), а не обычный файл";
    QTest::newRow("Q47 /dev/zero") << KiaProgram::BoardBenchQ47 << -3
                                   << "Не удалось прочитать файл %1: это устройство, а не "
                                      "обычный файл";
}

void LoaderTest::refusedImagePutsNothingOnTheLine() {
    QFETCH(KiaProgram, program);
    QFETCH(int, size);
    QFETCH(QString, message);
    Station s(program);
    // Removes the image the Station wrote, so each row sets up its own.
    QFile::remove(s.imagePath());
    if (size >= 0) {
        QFile f(s.imagePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The fixture is cut or padded with FFh to at most 8193 bytes, and resize then extends the
        // file sparsely. The 220 MB row therefore never holds 220 MB in memory.
        f.write(fixture(s.profile.imageFile).leftJustified(qMin(size, 8193), '\xFF', true));
        QVERIFY(f.resize(size)); // sparse beyond
    } else if (size == -2) {
        // No writer ever opens this FIFO, so a read would wait; the loader has to refuse it by its
        // type.
        QCOMPARE(::mkfifo(QFile::encodeName(s.imagePath()).constData(), 0644), 0);
    } else if (size == -3) {
        // /dev/zero never ends, so it too has to be refused by type, not by reading it.
        QVERIFY(QFile::link("/dev/zero", s.imagePath()));
    }
    if (message.contains("%1"))
        message = message.arg(QDir::toNativeSeparators(s.imagePath()));
    const QByteArray before = s.rig.cpu().flash;
    bool shown = false;
    const auto answering = answerWarningWhenShown(Answer::Yes, &shown);
    // Clears the log so that only traffic from the load is checked below.
    s.rig.line().clearLog();
    QVERIFY(!s.load());
    QVERIFY(!shown);
    QCOMPARE(s.prompter.told(), QStringList{message});
    QCOMPARE(s.prompter.records[0].caption, QString("Ошибка"));
    // Only the probe of the service firmware (9600 baud) went out; the programmer never spoke.
    for (const auto& e : s.rig.line().log())
        QVERIFY(e.byte.line.baud != 115200);
    QVERIFY(s.rig.adapter().frames().empty());
    QCOMPARE(s.rig.cpu().flash, before);
}

// A 4096-byte Q47 image is padded to 8192 with 4096 bytes of FFh, and it still begins with the Q47
// service signature.
void LoaderTest::shortQ47ImageIsPaddedWithFFh() {
    Station s(KiaProgram::BoardBenchQ47);
    s.ini.WriteBool("Общие", "Предупреждение", true);
    const QByteArray half = fixture("kia_velq47.052").left(4096);
    QFile f(s.imagePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(half);
    f.close();
    QVERIFY(s.load());
    QCOMPARE(s.rig.cpu().flash, half + QByteArray(4096, '\xFF'));
    QVERIFY(s.rig.cpu().flash.startsWith(signature::Q47Service));
}

// The gauge is a normal progress bar: the bar in blue from its left end, the percentage centred,
// not a style sheet's bare chunk with its text at the top left.
void LoaderTest::progressWindowIsAPlainBlueBar() {
    // A parentless form set to 16 of 0 to 31, about half full.
    TMKProgProgressForm form(nullptr);
    form.setWindowTitle(QStringLiteral("Загрузка сервисного ПО ..."));
    form.OnProgress(0, 31, 16);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QProgressBar* gauge = form.Gauge;
    QVERIFY(gauge->styleSheet().isEmpty());
    QCOMPARE(gauge->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(gauge->isTextVisible());
    QVERIFY(gauge->text().endsWith(u'%'));
    const QImage image = gauge->grab().toImage();
    const auto blue = [](const QColor& c) {
        return c.blue() > 150 && c.red() < 90 && c.green() < 90;
    };
    const int middle = image.height() / 2;
    // The pixels are sampled left of the middle, both at mid height and below the text, plus one
    // near the right end; only the right one lies beyond the half-full bar.
    QVERIFY(blue(image.pixelColor(12, middle)));
    QVERIFY(blue(image.pixelColor(gauge->width() / 2 - 30, middle + 6)));
    QVERIFY(!blue(image.pixelColor(gauge->width() - 12, middle)));
    // Nothing of the text in the top left corner.
    for (int x = 2; x < 30; ++x)
        QVERIFY(blue(image.pixelColor(x, 5)));
    // Keeps a screenshot of the whole form in the working folder.
    QVERIFY(form.grab().save(QStringLiteral("loader_progress.png")));
}

// QTEST_MAIN builds the QApplication, and the moc include is needed because LoaderTest declares
// Q_OBJECT in this file.
QTEST_MAIN(LoaderTest)
#include "loader_test.moc"
