// benchsim's state folder and port: a file that is no regular file is refused at once, the chips'
// files are written off the line by a thread of their own, a bench killed right after a reply
// keeps what the reply reported, and a port or a state folder another bench holds is refused.
#include "core/mk/MkFrames.h"
#include "core/port/FileSystem.h"
#include "core/port/PosixSerialPort.h"
#include "sim/bench/StateFiles.h"
#include "sim/benchsim/KeptState.h"
#include "sim/board52/Board52.h"
#include "tests/support/BenchsimProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// A disk that takes files only while it is open; it keeps what it took, in order.
class Disk {
public:
    StateFileQueue::Write write() {
        return [this](const QString& path, const QByteArray& bytes, QString* error) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            if (refuse_) {
                *error = path + ": No space left on device";
                return false;
            }
            taken_.append({QFileInfo(path).fileName(), bytes});
            return true;
        };
    }
    void setOpen(bool open) {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void setRefusing(bool refuse) {
        const std::lock_guard<std::mutex> lock(mutex_);
        refuse_ = refuse;
    }
    // Waits until `count` writes have begun, at most half a minute.
    bool started(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return started_ >= count; });
    }
    QList<QPair<QString, QByteArray>> taken() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }

    // Opens the disk when it goes out of scope, so that a queue made before it can stop.
    struct OpenAtEnd {
        Disk& disk;
        ~OpenAtEnd() { disk.setOpen(true); }
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool refuse_ = false;
    int started_ = 0;
    QList<QPair<QString, QByteArray>> taken_;
};

// What the bench told, gathered from any thread.
struct Told {
    std::mutex mutex;
    QStringList lines;
    KeptState::Tell tell() {
        return [this](const QString& text) {
            const std::lock_guard<std::mutex> lock(mutex);
            lines.append(text);
        };
    }
    QStringList all() {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

std::chrono::steady_clock::time_point soon() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
}

// Longer than any healthy wait: only a queue that never deals with the file takes that long.
std::chrono::steady_clock::time_point later() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}

} // namespace

// A file queued again while the disk is busy is written once, with its latest bytes, and a ticket
// is dealt with only once everything queued up to it is.
TEST(StateFileQueue, WritesTheLatestBytesOfEachFileInTurn) {
    Disk disk;
    QTemporaryDir dir;
    StateFileQueue queue(dir.path(), {}, disk.write());
    const Disk::OpenAtEnd openAtEnd{disk};
    disk.setOpen(false);
    const uint64_t first = queue.put("a.bin", {"1"});
    ASSERT_TRUE(disk.started(1));
    queue.put("a.bin", {"2"});
    queue.put("b.bin", {"x", "y"});
    const uint64_t last = queue.put("a.bin", {"3"});
    EXPECT_FALSE(queue.waitDealtWith(first, soon()));
    EXPECT_EQ(queue.unwritten(), (QStringList{"a.bin", "b.bin"}));
    disk.setOpen(true);
    EXPECT_TRUE(queue.finish());
    EXPECT_TRUE(queue.dealtWith(last));
    const QList<QPair<QString, QByteArray>> expected{
        {"a.bin", "1"}, {"a.bin", "3"}, {"b.bin", "xy"}};
    EXPECT_EQ(disk.taken(), expected);
    EXPECT_TRUE(queue.unwritten().isEmpty());
}

// A file the disk refuses is told once, is dealt with (a reply does not wait for a full disk), and
// is written when the disk takes it again, which is told too.
TEST(StateFileQueue, AFileTheDiskRefusesIsToldOnceAndWrittenLater) {
    Disk disk;
    Told told;
    QTemporaryDir dir;
    StateFileQueue queue(dir.path(), told.tell(), disk.write());
    disk.setRefusing(true);
    EXPECT_TRUE(queue.waitDealtWith(queue.put("journal-chip.bin", {"1"}), later()));
    EXPECT_TRUE(queue.waitDealtWith(queue.put("journal-chip.bin", {"2"}), later()));
    EXPECT_FALSE(queue.finish());
    ASSERT_EQ(told.all().size(), 1) << told.all().join('\n').toStdString();
    EXPECT_TRUE(told.all()[0].contains("journal-chip.bin: No space left on device"));
    disk.setRefusing(false);
    EXPECT_TRUE(queue.finish());
    EXPECT_EQ(disk.taken(), (QList<QPair<QString, QByteArray>>{{"journal-chip.bin", "2"}}));
    ASSERT_EQ(told.all().size(), 2);
    EXPECT_TRUE(told.all()[1].endsWith("journal-chip.bin: saved again"));
}

namespace {

// A 52TR-01 bench whose state goes to `disk`, written whole once.
struct KeptBench {
    QTemporaryDir dir;
    BenchRig rig{Model::Tr52_01};
    Disk disk;
    Told told;
    KeptState kept{rig, dir.path(), told.tell(), disk.write()};
    KeptBench() { EXPECT_TRUE(kept.saveAll()); }
    ~KeptBench() { disk.setOpen(true); }
    void changeJournal(int cell) {
        rig.board52()->journal().bytes()[cell] = char(cell);
        kept.takeChanges();
    }
    // The journal chip as the disk took it last.
    QByteArray journalOnDisk() {
        QByteArray last;
        for (const auto& [name, bytes] : disk.taken()) {
            if (name == "journal-chip.bin")
                last = bytes;
        }
        return last;
    }
};

} // namespace

// A reply waits for the change it reports while the disk is quick, and at most kMostWaitMs for a
// slow one, which is told; while the files catch up the replies do not wait, and the end of it
// is told with the count of the replies that went ahead.
TEST(KeptState, AReplyWaitsForItsChangeOnlyWhileTheDiskKeepsUp) {
    KeptBench b;
    b.changeJournal(1);
    b.kept.beforeSending();
    EXPECT_EQ(b.journalOnDisk().mid(1, 1), "\x01") << "written before the reply went";
    EXPECT_EQ(b.kept.repliesAhead(), 0);

    b.disk.setOpen(false);
    b.changeJournal(2);
    b.kept.beforeSending();
    // The next bytes do not wait while the files catch up.
    b.kept.beforeSending();
    b.changeJournal(3);
    b.kept.beforeSending();
    EXPECT_EQ(b.kept.repliesAhead(), 3);
    ASSERT_EQ(b.told.all().size(), 1) << b.told.all().join('\n').toStdString();
    EXPECT_TRUE(
        b.told.all()[0].startsWith("the disk is slow: a reply went before journal-chip.bin"))
        << b.told.all()[0].toStdString();

    b.disk.setOpen(true);
    EXPECT_TRUE(b.kept.finish());
    EXPECT_EQ(b.journalOnDisk().mid(3, 1), "\x03");
    ASSERT_EQ(b.told.all().size(), 2);
    EXPECT_TRUE(b.told.all()[1].contains("were saved: 3)")) << b.told.all()[1].toStdString();
}

namespace {

// A benchsim process; `args` after the program's path.
struct Benchsim {
    QProcess process;
    explicit Benchsim(const QStringList& args) {
        process.start(kkm::testing::benchsimProgram(), args);
        process.waitForStarted(10000);
    }
    ~Benchsim() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

// A FIFO or a device in the place of a state file is refused with its name and why, at once:
// nothing waits for a writer that never comes. benchsim stops before it makes its port.
TEST(BenchStateFiles, ASpecialFileInThePlaceOfAStateFileIsRefusedAtOnce) {
    struct Case {
        const char* file;
        bool fifo; // else a link to /dev/null
        QStringList args;
        const char* reason;
    } cases[] = {
        {"clock-chip.bin", true, {"--model", "52TR-01"}, "a FIFO, not a regular file"},
        {"journal-chip.bin", true, {"--model", "Q47"}, "a FIFO, not a regular file"},
        {"cpu-flash.bin", false, {"--model", "52TR"}, "a device, not a regular file"},
        {"eklz.json", true, {"--eklz"}, "a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir folder, state;
        const QString path = QDir(state.path()).filePath(c.file);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(QFile::link("/dev/null", path));
        }
        Benchsim bench(c.args + QStringList{"--port", "5", "--folder", folder.path(), "--state",
                                            state.path()});
        ASSERT_TRUE(bench.process.waitForFinished(10000)) << "benchsim waits on the file";
        EXPECT_EQ(bench.process.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(bench.process.readAllStandardError());
        EXPECT_TRUE(err.contains(path + ": " + c.reason)) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath("ports/com5")));
    }
}

// A link to a regular file is read through; the bench then keeps its own file in the link's
// place and never writes the file linked to.
TEST(BenchStateFiles, ALinkToARegularFileIsReadAndLeftAlone) {
    QTemporaryDir folder, state, elsewhere;
    const QString linked = QDir(elsewhere.path()).filePath("journal.bin");
    QByteArray journal(I2cEeprom::kSize, char(0xFF));
    journal[0x133] = 7; // the register's network number
    ASSERT_TRUE(writeStateFile(linked, journal));
    const QString kept = QDir(state.path()).filePath("journal-chip.bin");
    ASSERT_TRUE(QFile::link(linked, kept));
    {
        Benchsim bench({"--model", "52TR-01", "--port", "5", "--folder", folder.path(), "--state",
                        state.path(), "--station", "9"});
        ASSERT_TRUE(bench.process.waitForReadyRead(10000));
        bench.process.terminate();
        ASSERT_TRUE(bench.process.waitForFinished(10000));
        EXPECT_EQ(bench.process.exitCode(), 0) << bench.process.readAllStandardError().constData();
    }
    QByteArray got;
    bool present = false;
    ASSERT_TRUE(readStateFile(kept, I2cEeprom::kSize, got, present));
    EXPECT_EQ(got[0x133], 9);
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    ASSERT_TRUE(readStateFile(linked, I2cEeprom::kSize, got, present));
    EXPECT_EQ(got, journal);
}

namespace {

// The journal-chip write the settings utility makes, byte by byte, at 9600 baud.
const MkFrames kFrames(MkProgram::PresetTool52TR_01);

// Sends the frame and takes its whole answer: the acceptance, the status 11h (the chip took its
// address), and, once the byte is written and the STOP sent, the acceptance of the next frame.
bool writeJournalByte(PosixSerialPort& port, uint16_t addr, uint8_t value) {
    const QByteArray frame = kFrames.i2cWriteByte(addr, value);
    if (frame.isEmpty() ||
        !port.write(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size())))
        return false;
    // Up to ten seconds: only a bench that does not answer takes that long.
    for (int i = 0; i < 500 && port.bytesWaiting() < 3; ++i)
        port.waitForInput(20, port.bytesWaiting());
    uint8_t reply[4] = {};
    return port.read(reply, 4) == 3 && reply[0] == 0x01 && reply[1] == 0x11 && reply[2] == 0x01;
}

} // namespace

namespace {

constexpr uint16_t kCells[] = {0x40, 0x41, 0x7FFF};

// Writes kCells into the journal chip of a benchsim that keeps its state in `state`, and kills it
// the moment the last write's answer is in. What it said on stderr.
QString writeAndKill(const QString& state) {
    QTemporaryDir folder;
    Benchsim bench(
        {"--model", "52TR-01", "--port", "6", "--folder", folder.path(), "--state", state});
    EXPECT_TRUE(bench.process.waitForReadyRead(10000));
    PosixSerialPort port(folder.path());
    EXPECT_TRUE(port.open(6)) << port.errorText().toStdString();
    EXPECT_TRUE(port.setLine({9600, Parity::None}));
    for (uint16_t cell : kCells) {
        // The chip's write cycle, as the utility waits it out.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(writeJournalByte(port, cell, uint8_t(cell + 1))) << cell;
    }
    bench.process.kill();
    EXPECT_TRUE(bench.process.waitForFinished(10000));
    port.close();
    return QString::fromLocal8Bit(bench.process.readAllStandardError());
}

} // namespace

// Killed the moment a journal-chip write has been answered, the bench has kept it, unless it told
// first that the disk was too slow to keep up (then it is tried again, up to three times).
TEST(BenchStateFiles, ABenchKilledRightAfterAReplyKeepsWhatTheReplyReported) {
    for (int attempt = 0;; ++attempt) {
        QTemporaryDir state;
        const QString err = writeAndKill(state.path());
        if (::testing::Test::HasFailure())
            return;
        if (err.contains("the disk is slow")) {
            if (attempt < 2)
                continue;
            GTEST_SKIP() << "the disk was too slow for the bench to keep up: " << err.toStdString();
        }
        QByteArray journal;
        bool present = false;
        ASSERT_TRUE(readStateFile(QDir(state.path()).filePath("journal-chip.bin"), I2cEeprom::kSize,
                                  journal, present));
        ASSERT_TRUE(present);
        for (uint16_t cell : kCells)
            EXPECT_EQ(uint8_t(journal[cell]), uint8_t(cell + 1)) << cell;
        // Nothing of a half-written file is left beside it.
        EXPECT_EQ(QDir(state.path()).entryList(QDir::Files).filter("journal-chip").size(), 1);
        return;
    }
}

namespace {

// The pseudo-terminal a bench serves, from the line it tells once it does ("... -> SLAVE"); empty
// when it told none.
QString servedSlave(Benchsim& bench) {
    if (!bench.process.waitForReadyRead(10000))
        return {};
    return QString::fromLocal8Bit(bench.process.readLine()).section(" -> ", 1).trimmed();
}

QString errorOf(Benchsim& bench) {
    return QString::fromLocal8Bit(bench.process.readAllStandardError());
}

uint32_t rightsOf(const QString& path) {
    fs::Status st;
    return fs::status(path, &st) == 0 ? st.rights : 0;
}

// A bench started under umask 000, as one may be.
std::unique_ptr<Benchsim> underOpenMask(const QStringList& args) {
    const mode_t was = umask(0);
    auto bench = std::make_unique<Benchsim>(args);
    umask(was);
    return bench;
}

} // namespace

// A bench started on its own holds its port: a second bench there is refused, named as run.sh
// names a bench, and the first keeps its link, which goes with it when it stops; a bench removes
// only its own link.
TEST(BenchClaims, ASecondBenchOnAHeldPortIsRefusedAndTheFirstKeepsItsLink) {
    QTemporaryDir folder;
    const auto first =
        underOpenMask({"--model", "52TR-01", "--port", "7", "--folder", folder.path()});
    const QString slave = servedSlave(*first);
    ASSERT_FALSE(slave.isEmpty()) << errorOf(*first).toStdString();
    const QString ports = QDir(folder.path()).filePath("ports");
    const QString link = QDir(ports).filePath("com7");
    EXPECT_EQ(rightsOf(ports), 0755u);
    const QString pid = QString::number(first->process.processId());
    for (const QStringList& second : {QStringList{"--eklz"}, QStringList{"--model", "Q47"}}) {
        SCOPED_TRACE(second.join(' ').toStdString());
        Benchsim bench(second + QStringList{"--port", "7", "--folder", folder.path()});
        ASSERT_TRUE(bench.process.waitForFinished(10000));
        EXPECT_EQ(bench.process.exitCode(), 1);
        const QString err = errorOf(bench);
        EXPECT_TRUE(err.contains(QStringLiteral("COM7 of this program folder (%1) is in use by "
                                                "benchsim (process %2, started on its own; stop "
                                                "it with: kill %2)")
                                     .arg(link, pid)))
            << err.toStdString();
        EXPECT_EQ(QFile::symLinkTarget(link), slave);
    }
    first->process.terminate();
    ASSERT_TRUE(first->process.waitForFinished(10000));
    EXPECT_EQ(first->process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // A link that someone else has put in the bench's place meanwhile is theirs: it stays.
    Benchsim again({"--eklz", "--port", "7", "--folder", folder.path()});
    ASSERT_FALSE(servedSlave(again).isEmpty()) << errorOf(again).toStdString();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link("/dev/ttyUSB0", link));
    again.process.terminate();
    ASSERT_TRUE(again.process.waitForFinished(10000));
    EXPECT_EQ(QFile::symLinkTarget(link), "/dev/ttyUSB0");
}

// A port whose lock a run.sh holds is served only by the bench that run.sh started (here the
// test, which starts the bench as run.sh does); any other is refused with the run.sh named.
TEST(BenchClaims, APortHeldByARunShIsServedOnlyByItsOwnBench) {
    struct Case {
        const char* who;
        qint64 runsh;
        bool served;
    } cases[] = {
        {"the bench's own run.sh", qint64(getpid()), true},
        {"another run.sh", qint64(getppid()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        QTemporaryDir folder;
        const QString ports = QDir(folder.path()).filePath("ports");
        ASSERT_TRUE(QDir().mkpath(ports));
        fs::File lock;
        ASSERT_EQ(lock.open(QDir(ports).filePath("com7.lock"), fs::File::Mode::OpenOrCreate, 0644),
                  0);
        ASSERT_EQ(lock.lock(), 0);
        const QByteArray note =
            "program=StationNo52TR_01\nrunsh=" + QByteArray::number(c.runsh) + "\nbench=\n";
        ASSERT_EQ(lock.writeAt(note.constData(), note.size(), 0), 0);
        Benchsim bench({"--model", "52TR-01", "--port", "7", "--folder", folder.path()});
        const QString link = QDir(ports).filePath("com7");
        if (c.served) {
            EXPECT_FALSE(servedSlave(bench).isEmpty()) << errorOf(bench).toStdString();
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            continue;
        }
        ASSERT_TRUE(bench.process.waitForFinished(10000));
        EXPECT_EQ(bench.process.exitCode(), 1);
        const QString err = errorOf(bench);
        EXPECT_TRUE(
            err.contains(QStringLiteral("in use by StationNo52TR_01 (run.sh process %1, its "
                                        "bench not started yet or stopped)")
                             .arg(c.runsh)))
            << err.toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

// A state folder is one bench's until it has written its last change: a second bench there is
// refused, naming the first, before it reads a file or makes its port, and takes the folder once
// the first has stopped, with what the first left there.
TEST(BenchClaims, ASecondBenchOnAHeldStateFolderIsRefusedUntilTheFirstHasFinished) {
    QTemporaryDir folder, parent;
    const QString state = QDir(parent.path()).filePath("kept");
    const auto first = underOpenMask({"--model", "52TR-01", "--port", "7", "--folder",
                                      folder.path(), "--state", state, "--station", "9"});
    ASSERT_FALSE(servedSlave(*first).isEmpty()) << errorOf(*first).toStdString();
    EXPECT_EQ(rightsOf(state), 0700u) << "the state files are the owner's alone";
    const QString pid = QString::number(first->process.processId());
    for (const QStringList& second :
         {QStringList{"--eklz"}, QStringList{"--model", "52TR-01", "--station", "3"}}) {
        SCOPED_TRACE(second.join(' ').toStdString());
        Benchsim bench(second +
                       QStringList{"--port", "8", "--folder", folder.path(), "--state", state});
        ASSERT_TRUE(bench.process.waitForFinished(10000));
        EXPECT_EQ(bench.process.exitCode(), 1);
        const QString err = errorOf(bench);
        EXPECT_TRUE(err.contains(
            QStringLiteral("the state folder %1 is in use by benchsim process %2").arg(state, pid)))
            << err.toStdString();
        EXPECT_FALSE(QFileInfo(QDir(folder.path()).filePath("ports/com8")).isSymLink());
    }
    first->process.terminate();
    ASSERT_TRUE(first->process.waitForFinished(10000));
    Benchsim again(
        {"--model", "52TR-01", "--port", "8", "--folder", folder.path(), "--state", state});
    EXPECT_FALSE(servedSlave(again).isEmpty()) << errorOf(again).toStdString();
    QByteArray journal;
    bool present = false;
    ASSERT_TRUE(readStateFile(QDir(state).filePath("journal-chip.bin"), I2cEeprom::kSize, journal,
                              present));
    EXPECT_EQ(journal[BenchRig::kStationNumberCell], 9);
}
