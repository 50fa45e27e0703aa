// The setter's routines against the benchsim program itself: `--cpu register --station N` serves
// the register's own firmware on a pseudo-terminal linked as COM2 of a program folder.
#include "core/kkmlink/KkmLink.h"
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/board52/Board52.h"
#include "tests/support/BenchsimProgram.h"
#include "tests/support/PatientClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

TEST(BenchsimStation, OptionSetsTheNumberCell) {
    BenchOptions options;
    QString error;
    const QStringList base{"benchsim", "--model", "52TR-01", "--port", "1", "--folder", "x"};
    ASSERT_TRUE(parseBenchOptions(base + QStringList{"--station", "15"}, options, error));
    EXPECT_EQ(options.station, 15);
    for (const char* bad : {"16", "-1", "x"}) {
        BenchOptions o;
        EXPECT_FALSE(parseBenchOptions(base + QStringList{"--station", bad}, o, error)) << bad;
    }
    BenchRig rig(Model::Tr52_01);
    ASSERT_TRUE(applyStation(rig, 9, error));
    EXPECT_EQ(rig.board52()->journal().bytes().at(BenchRig::kStationNumberCell), 9);
    BenchRig q47(Model::Q47);
    EXPECT_FALSE(applyStation(q47, 9, error));
}

// The setter's search and renumbering over the pseudo-terminal that benchsim serves: its waits are
// patient (a busy machine fails none of them), and the new number is in the register's settings
// that benchsim keeps in its state folder.
TEST(BenchsimStation, SetterFindsAndRenumbersTheRegister) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = QDir(dir.path()).filePath("state");
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench.start(kkm::testing::benchsimProgram(),
                {"--model", "52TR-01", "--port", "2", "--folder", dir.path(), "--state", state,
                 "--cpu", "register", "--station", "2"});
    ASSERT_TRUE(bench.waitForStarted(10000));
    const QString portLink = dir.filePath("ports/com2");
    QElapsedTimer started;
    started.start();
    while (!QFileInfo(portLink).isSymLink() && started.elapsed() < 10000 &&
           bench.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo(portLink).isSymLink());

    PosixPortProvider ports(dir.path());
    kkm::testing::PatientClock clock;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.programFolder = dir.path();
    KkmLink link(platform, KkmLinkSettings::stationNo());
    ASSERT_TRUE(link.OpenPlainPort(2)) << link.portErrorText().toStdString();
    EXPECT_TRUE(link.SearchStation());
    EXPECT_EQ(link.KkmNetAddress, 2);
    EXPECT_TRUE(link.SetStationNumber(4));
    EXPECT_TRUE(link.CloseKkmPort());

    bench.terminate();
    EXPECT_TRUE(bench.waitForFinished(10000));
    EXPECT_EQ(bench.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(portLink).isSymLink());
    QFile journal(QDir(state).filePath("journal-chip.bin"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll().at(BenchRig::kStationNumberCell), 4);
}
