// benchsim's command line and its fault options.
#include "sim/benchsim/BenchOptions.h"
#include "sim/board52/Board52.h"

#include <gtest/gtest.h>

using namespace kkm::sim;

// A complete command line fills each field it names: the model text 52TR-01 becomes
// Model::Tr52_01, the port number stays 12, and the single --fault value becomes a one-entry list.
TEST(BenchOptions, CommandLine) {
    BenchOptions o;
    QString error;
    // The first entry is the program name, as in argv; the call returns whether the whole line was
    // accepted.
    ASSERT_TRUE(parseBenchOptions({"benchsim", "--model", "52TR-01", "--port", "12", "--folder",
                                   "/tmp/x", "--state", "/tmp/s", "--fault", "no-clock"},
                                  o, error));
    EXPECT_EQ(o.model, Model::Tr52_01);
    EXPECT_EQ(o.port, 12);
    EXPECT_EQ(o.state, QStringLiteral("/tmp/s"));
    EXPECT_EQ(o.faults, QStringList{"no-clock"});

    // Each line must be refused as a whole. Most resemble an accepted form but differ in one
    // place: port 100, model X, no --folder, an added --flash or --program, or an option the
    // parser does not know.
    for (const QStringList& bad :
         {QStringList{"benchsim", "--model", "52TR", "--port", "100", "--folder", "f"},
          QStringList{"benchsim", "--model", "X", "--port", "1", "--folder", "f"},
          QStringList{"benchsim", "--model", "52TR", "--port", "1"},
          QStringList{"benchsim", "--model", "52TR", "--port", "1", "--folder", "f", "--flash",
                      "service"},
          QStringList{"benchsim", "--model", "52TR", "--port", "1", "--folder", "f", "--program",
                      "aq47-01.010"},
          QStringList{"benchsim", "--model", "Q47", "--port", "1", "--folder", "f", "--program",
                      "kia.052"},
          QStringList{"benchsim", "--colour", "red"}}) {
        // A fresh BenchOptions for each line, so a field filled by an earlier parse cannot make a
        // later one look complete.
        BenchOptions b;
        EXPECT_FALSE(parseBenchOptions(bad, b, error)) << bad.join(' ').toStdString();
    }
}

// The options go to a plain 52TR rig whose firmware is never started; only the fields they set are
// read back.
TEST(BenchOptions, FaultsReachTheBoard) {
    BenchRig rig(Model::Tr52);
    Board52& board = *rig.board52();
    QString error;
    // Faults are given as name or name=value, with addresses and bytes in hex. The two
    // fiscal-unsteady entries must add up rather than the second replace the first.
    for (const char* f : {"silent-after=3",       "acceptance=7F",    "reply-limit=10",
                          "reply-delay=250",      "noise=5",          "sda-stuck",
                          "no-journal",           "no-fiscal",        "ram-cell=1A2B:00",
                          "ram-bit=3:1",          "ram-address=12:0", "flash-address=3:0",
                          "flash-select=1:1",     "unerasable=5",     "stuck-key=2:1",
                          "busy-display=1",       "clock-rate=1.1",   "p0=FE",
                          "fiscal-unsteady=87FF", "baud-mismatch",    "fiscal-unsteady=0010"})
        ASSERT_TRUE(applyFault(rig, f, error)) << f << ": " << error.toStdString();
    // The faults of the answers reach the service firmware and the register's own alike.
    const ReplyFaults& monitor = board.monitorFaults();
    // The same four reply settings are expected in two places: the board's monitor and the
    // register station the rig keeps.
    const ReplyFaults& station = rig.registerStation().replyFaults;
    for (const ReplyFaults* faults : {&monitor, &station}) {
        EXPECT_EQ(faults->silentAfterFrames, 3);
        EXPECT_EQ(faults->replyLimit, 10);
        EXPECT_EQ(faults->replyDelayMs, 250);
        EXPECT_EQ(faults->noiseEvery, 5);
    }
    // The acceptance byte is checked on the monitor alone.
    EXPECT_EQ(board.monitorFaults().acceptanceByte, 0x7F);
    // A failing chip has more than one cell: every one given is kept.
    EXPECT_EQ(board.fiscal().unsteadyCells, (std::set<int>{0x0010, 0x87FF}));
    EXPECT_TRUE(rig.line().baudMismatch);
    EXPECT_TRUE(board.journalBus().sdaStuckLow());
    EXPECT_TRUE(board.journal().absent);
    EXPECT_TRUE(board.fiscal().absent);
    EXPECT_EQ(board.ramFaults().stuckCells.at(0x1A2B), 0x00);
    EXPECT_EQ(board.ramFaults().stuckBit, 3);
    EXPECT_TRUE(board.ramFaults().stuckBitHigh);
    EXPECT_EQ(board.ramFaults().addressLine, 12);
    EXPECT_EQ(board.flashFaults().addressLine, 3);
    EXPECT_EQ(board.flashFaults().selectLine, 1);
    EXPECT_TRUE(rig.flash().unerasableSectors.count(5));
    EXPECT_TRUE(board.keys().stuck.count({2, 1}));
    EXPECT_TRUE(board.display(1).alwaysBusy);
    EXPECT_DOUBLE_EQ(board.clockChip().rate, 1.1);
    EXPECT_EQ(board.p0External, 0xFE);

    for (const char* f : {"frobnicate", "ram-cell=9000:00", "unerasable=8", "flash-select=3:1",
                          "busy-display=2", "noise=0", "p0=1FF", "fiscal-unsteady=8800"})
        EXPECT_FALSE(applyFault(rig, f, error)) << f;
    // A refused fault leaves nothing behind: sector 8 is not added to the unerasable set.
    EXPECT_FALSE(rig.flash().unerasableSectors.count(8));
}
