// The register-firmware link against register stations on the simulated line, in virtual time.
// Every test ends by reading the PC's characters back from the line log: addresses with mark
// parity, request frames with space parity.
#include "core/kkmlink/KkmLink.h"
#include "core/port/VirtualClock.h"
#include "core/text/IniFile.h"
#include "sim/line/SimPort.h"
#include "sim/register/RegisterFirmware.h"
#include "sim/register/StationLineCheck.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kkm;
using namespace kkm::sim;

namespace {

// Each test gets its own virtual clock, simulated line, port provider and platform. The test adds
// its own stations and link on top, after SetUp has wired the platform to the port provider, the
// clock and a counter of processed events.
class KkmLinkBench : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform.ports = &ports;
        platform.clock = &clock;
        platform.programFolder = dir.path();
        platform.processEvents = [this] { ++eventsProcessed; };
    }

    // Runs after every test, so each test also proves the PC kept the parity rule that the line
    // log is checked against; an empty text means no violation was found.
    void TearDown() override { EXPECT_EQ(stationParityViolation(line.log()).toStdString(), ""); }

    // Stations live behind unique_ptr so the reference handed back stays valid when later stations
    // grow the vector; clearing the vector destroys them.
    RegisterStation& addStation(int number) {
        stations.push_back(std::make_unique<RegisterStation>(line, number));
        return *stations.back();
    }

    // Replaces any earlier link, so a reference from a previous makeLink must not be used
    // afterwards. The settings choose the program whose waits and purges the link follows.
    KkmLink& makeLink(KkmLinkSettings settings = KkmLinkSettings::boardBench52TR01()) {
        link = std::make_unique<KkmLink>(platform, std::move(settings));
        return *link;
    }

    // The addresses the PC sent, in order.
    QByteArray addressesSent() const {
        QByteArray out;
        for (const SimLine::Event& e : line.log()) {
            if (e.fromPc && e.byte.line.parity == Parity::Mark)
                out.append(static_cast<char>(e.byte.value));
        }
        return out;
    }

    static QByteArray fill(int n, uint8_t value) { return QByteArray(n, static_cast<char>(value)); }

    QTemporaryDir dir;
    VirtualClock clock{0xFFFFF000u}; // the tick count wraps during the tests
    SimLine line{clock};
    // Serves port number 1 only. OpenKkmPort(2) and OpenPlainPort(0) fail below, and the flash
    // read-out moves it to 3 with setPortNumber.
    SimPortProvider ports{line, 1};
    Platform platform;
    int eventsProcessed = 0;
    std::vector<std::unique_ptr<RegisterStation>> stations;
    std::unique_ptr<KkmLink> link;
};

// A search polls addresses upward from 0 at 9600. The first station that answers becomes
// KkmNetAddress, and the speed command then switches it to 115200.
TEST_F(KkmLinkBench, SearchFindsStationFiveAndSwitchesTo115200) {
    RegisterStation& station = addStation(5);
    KkmLink& k = makeLink();
    ASSERT_TRUE(k.OpenKkmPort(1));
    EXPECT_EQ(k.KkmNetAddress, 5);
    // Addresses 0 to 4 are silent; 5 answers; the speed command polls 5 once more.
    EXPECT_EQ(addressesSent(), QByteArray::fromHex("00010203040505"));
    EXPECT_EQ(station.state.commands, std::vector<uint8_t>{KkmLink::kCmdSpeed});
    EXPECT_EQ(station.firmware().baud(), 115200);
    EXPECT_EQ(k.port()->line().baud, 115200);
    // The speed command went out at 9600 with space parity, as 02 23 05 and its check.
    QByteArray frame;
    // At this point only the speed command has been sent with space parity, so every such byte
    // must have gone out at 9600, before the switch.
    for (const SimLine::Event& e : line.log()) {
        if (e.fromPc && e.byte.line.parity == Parity::Space) {
            EXPECT_EQ(e.byte.line.baud, 9600);
            frame.append(static_cast<char>(e.byte.value));
        }
    }
    EXPECT_EQ(frame, QByteArray::fromHex("022305d5"));

    // The station now reads at 115200.
    station.flash.program(6, 0x4000, 0xA5);
    uint8_t data[32];
    ASSERT_TRUE(k.ReadKkmBlock32(0x4000, 6, data));
    EXPECT_EQ(data[0], 0xA5);
    EXPECT_EQ(data[1], 0xFF);
    EXPECT_TRUE(k.CloseKkmPort());
    EXPECT_EQ(k.Handle(), -1);
}

// Station 2 is present but unavailable. Its poll gives 0, not the -1 of silence, and leaves the
// line in mark parity. The search passes over it to 6 and only then turns the line to space parity
// for requests.
TEST_F(KkmLinkBench, UnavailableStationIsSkipped) {
    addStation(2).state.unavailable = true;
    addStation(6);
    KkmLink& k = makeLink();
    ASSERT_TRUE(k.OpenPlainPort(1));
    k.KkmNetAddress = 2;
    EXPECT_EQ(k.PollStation(), 0);
    EXPECT_EQ(k.port()->line().parity, Parity::Mark);
    ASSERT_TRUE(k.SearchStation());
    EXPECT_EQ(k.KkmNetAddress, 6);
    EXPECT_EQ(k.port()->line().parity, Parity::Space);
}

// busyAnswers is how many polls the station answers busy before it answers ready; -1 means busy
// for ever. A poll sends at most 50 addresses: 49 busy answers leave the 50th to succeed, while 50
// use them all up.
TEST_F(KkmLinkBench, BusyAnswersUpToTheFiftiethPoll) {
    struct Case {
        int busy;
        int result;
    };
    for (const Case c : {Case{49, 1}, Case{50, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.busy);
        // Each case starts from an empty log and a single new station, so addressesSent counts
        // only this case's polls.
        line.clearLog();
        stations.clear();
        addStation(9).state.busyAnswers = c.busy;
        KkmLink& k = makeLink();
        ASSERT_TRUE(k.OpenPlainPort(1));
        k.KkmNetAddress = 9;
        EXPECT_EQ(k.PollStation(), c.result);
        // Even the successful case sends 50 addresses: 49 busy answers plus the one that succeeds.
        EXPECT_EQ(addressesSent(), fill(50, 9));
        EXPECT_EQ(k.port()->line().parity, c.result == 1 ? Parity::Space : Parity::Mark);
        k.CloseKkmPort();
    }
}

// An answer carrying another station's number fails the poll on the spot: one address, then -1,
// with no further polls.
TEST_F(KkmLinkBench, AnswerWithAnotherNumberEndsThePollAtOnce) {
    RegisterStation& station = addStation(4);
    station.state.foreignAnswers = 1;
    KkmLink& k = makeLink();
    ASSERT_TRUE(k.OpenPlainPort(1));
    k.KkmNetAddress = 4;
    EXPECT_EQ(k.PollStation(), -1);
    EXPECT_EQ(addressesSent(), fill(1, 4));
}

TEST_F(KkmLinkBench, PollWaitAndPurgePerProgram) {
    // A dead address: the poll gives up after its program's wait. The setter purges before
    // every address character, the other programs do not.
    struct Case {
        KkmLinkSettings settings;
        double waitMs;
        int purges;
    };
    // boardBench52TR01 waits 100 ms on a silent address and purges nothing. stationNo waits 50 ms
    // and purges once, for its one address character. The 5 ms margin covers the tick and the
    // character time.
    for (const Case& c : {Case{KkmLinkSettings::boardBench52TR01(), 100, 0},
                          Case{KkmLinkSettings::stationNo(), 50, 1}}) {
        KkmLink& k = makeLink(c.settings);
        ASSERT_TRUE(k.OpenPlainPort(1));
        auto* port = static_cast<SimPort*>(k.port());
        const int purgesBefore = port->purges();
        k.KkmNetAddress = 3;
        const double start = clock.now();
        EXPECT_EQ(k.PollStation(), -1);
        const double took = clock.now() - start;
        EXPECT_GE(took, c.waitMs);
        EXPECT_LT(took, c.waitMs + 5);
        EXPECT_EQ(port->purges() - purgesBefore, c.purges);
        k.CloseKkmPort();
    }
}

// The first link leaves the station at 115200. The second link's pass at 9600 finds no one, so it
// searches again at 115200 and finds 3 without a speed command. That makes 19 silent polls of 100
// ms, hence the 1900 ms floor.
TEST_F(KkmLinkBench, RegisterAlreadyAt115200IsFoundInTheSecondSearch) {
    RegisterStation& station = addStation(3);
    {
        KkmLink& first = makeLink();
        ASSERT_TRUE(first.OpenKkmPort(1));
        EXPECT_TRUE(first.CloseKkmPort());
    }
    // The register keeps its speed until it is reset.
    line.clearLog();
    station.state.commands.clear();
    KkmLink& k = makeLink();
    const double start = clock.now();
    ASSERT_TRUE(k.OpenKkmPort(1));
    EXPECT_EQ(k.KkmNetAddress, 3);
    EXPECT_TRUE(station.state.commands.empty());
    EXPECT_EQ(addressesSent(), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f00010203"));
    // Sixteen silent addresses at 9600, three at 115200.
    EXPECT_GE(clock.now() - start, 1900);
    EXPECT_EQ(k.port()->line().baud, 115200);
    for (const SimLine::Event& e : line.log()) {
        if (e.fromPc && e.byte.line.parity == Parity::Space)
            ADD_FAILURE() << "a request was sent";
    }
}

// With no station, both passes run through all 16 addresses, 32 in all. KkmNetAddress ends one
// past the last address tried, LastError is ErrAnswer, and the port stays open for the caller to
// close.
TEST_F(KkmLinkBench, DeadLineCostsTwoSearchesAndLeavesThePortOpen) {
    KkmLink& k = makeLink();
    const double start = clock.now();
    EXPECT_FALSE(k.OpenKkmPort(1));
    EXPECT_EQ(k.KkmNetAddress, 16);
    EXPECT_EQ(k.LastError, ErrAnswer);
    EXPECT_TRUE(k.isOpen());
    // Each silent address costs its 100 ms wait (and a tick and a character time more).
    EXPECT_GE(clock.now() - start, 32 * 100);
    // Between 32 × 100 and 32 × 103 ms: at most 3 ms over the wait per address.
    EXPECT_LT(clock.now() - start, 32 * 103);
    EXPECT_EQ(addressesSent().size(), 32);
    EXPECT_TRUE(k.CloseKkmPort());
    EXPECT_FALSE(k.isOpen());
}

// A port the provider does not serve fails with ErrOpen and a handle of -1. Neither failed open
// puts a byte on the line.
TEST_F(KkmLinkBench, PortThatDoesNotOpen) {
    KkmLink& k = makeLink();
    EXPECT_FALSE(k.OpenKkmPort(2));
    EXPECT_EQ(k.LastError, ErrOpen);
    EXPECT_EQ(k.Handle(), -1);
    EXPECT_FALSE(k.OpenPlainPort(0));
    EXPECT_TRUE(line.log().empty());
}

// Closing when nothing is open succeeds and leaves LastError as it was, here the ErrAnswer set by
// the test.
TEST_F(KkmLinkBench, CloseWithoutPortTouchesNothing) {
    KkmLink& k = makeLink();
    k.LastError = ErrAnswer;
    EXPECT_TRUE(k.CloseKkmPort());
    EXPECT_EQ(k.LastError, ErrAnswer);
    EXPECT_EQ(k.port(), nullptr);
}

// With n bad checks the read takes n + 1 requests while n is under 5; from 5 on it gives up after
// 5 requests. For example, Case{2, true, 3} has two bad replies and a good third.
TEST_F(KkmLinkBench, BadBlockCheckIsReadAgainFiveAttemptsAtMost) {
    struct Case {
        int badChecks;
        bool result;
        int requests;
    };
    for (const Case c : {Case{0, true, 1}, Case{2, true, 3}, Case{4, true, 5}, Case{5, false, 5},
                         Case{9, false, 5}}) {
        SCOPED_TRACE(c.badChecks);
        line.clearLog();
        stations.clear();
        RegisterStation& station = addStation(1);
        for (int i = 0; i < 32; ++i)
            station.flash.program(7, static_cast<uint16_t>(0x1FE0 + i), static_cast<uint8_t>(i));
        station.state.badBlockChecks = c.badChecks;
        KkmLink& k = makeLink();
        ASSERT_TRUE(k.OpenKkmPort(1));
        // Drops the speed command sent by OpenKkmPort, so only read requests are counted.
        station.state.commands.clear();
        uint8_t data[32] = {};
        EXPECT_EQ(k.ReadKkmBlock32(0x1FE0, 7, data), c.result);
        EXPECT_EQ(station.state.count(KkmLink::kCmdReadBlock), c.requests);
        if (c.result) {
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(data[i], i);
        }
        k.CloseKkmPort();
    }
}

TEST_F(KkmLinkBench, LateBlockReplyDoesNotSpoilTheNextAttempt) {
    // The first reply comes after the wait is over; its bytes must not be taken for the station's
    // answers to the following polls.
    RegisterStation& station = addStation(5);
    station.flash.program(6, 0x0020, 0x05);
    KkmLink& k = makeLink();
    ASSERT_TRUE(k.OpenKkmPort(1));
    station.state.lateBlockReplies = 1;
    // The reply is held back 2600 ms, yet a later attempt must still return the right byte, with
    // at most 3 read requests in all.
    station.state.lateByMs = 2600;
    uint8_t data[32] = {};
    ASSERT_TRUE(k.ReadKkmBlock32(0x0020, 6, data));
    EXPECT_EQ(data[0], 0x05);
    EXPECT_LE(station.state.count(KkmLink::kCmdReadBlock), 3);
}

// With no station, each of the 5 attempts is one silent poll; the bounds allow 110 to 113 ms per
// attempt.
TEST_F(KkmLinkBench, BlockWithoutStationFailsAfterFivePolls) {
    KkmLink& k = makeLink();
    ASSERT_TRUE(k.OpenPlainPort(1));
    k.KkmNetAddress = 5;
    uint8_t data[32];
    const double start = clock.now();
    EXPECT_FALSE(k.ReadKkmBlock32(0, 6, data));
    EXPECT_EQ(addressesSent(), fill(5, 5));
    EXPECT_GE(clock.now() - start, 5 * (100 + 10));
    EXPECT_LT(clock.now() - start, 5 * (103 + 10));
}

TEST_F(KkmLinkBench, FlashReadOutOfBothBanks) {
    RegisterStation& station = addStation(12);
    QByteArray& flash = station.flash.bytes();
    for (int i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<char>((i * 7 + (i >> 16)) & 0xFF);
    // The station is on port 3, set both in the provider and under Общие/Порт in the INI file of
    // the program folder.
    ports.setPortNumber(3);
    IniFile ini(dir.filePath("BoardBench.ini"));
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", 3));

    KkmLink& k = makeLink();
    // The window is kept alive all through the blocks: its longest stretch without processing its
    // messages, in the bench's time, from the first block on.
    double lastEvents = clock.now(), longestStretch = 0;
    // Replaces the fixture's event counter with a gap meter on the virtual clock.
    platform.processEvents = [&] {
        longestStretch = std::max(longestStretch, clock.now() - lastEvents);
        lastEvents = clock.now();
    };
    std::vector<std::array<int, 3>> gauge;
    QByteArray image;
    ASSERT_TRUE(k.ReadKkmFlash128k(
        [&](int mn, int mx, int pos) {
            gauge.push_back({mn, mx, pos});
            // pos 1 comes after the first block; resetting here leaves the open and the search
            // before it out of the measure.
            if (pos == 1) {
                lastEvents = clock.now();
                longestStretch = 0;
            }
        },
        image));
    // 131072 bytes: bank 6 in the first 64 KiB, bank 7 in the second.
    ASSERT_EQ(image.size(), 131072);
    EXPECT_TRUE(image.left(0x10000) == flash.mid(6 * 0x10000, 0x10000));
    EXPECT_TRUE(image.mid(0x10000) == flash.mid(7 * 0x10000, 0x10000));
    // 4096 blocks of 32 bytes make 131072 bytes. The gauge gets one call at 0 before the first
    // block and one after each block, 4097 in all.
    ASSERT_EQ(gauge.size(), 4097u);
    EXPECT_EQ(gauge.front(), (std::array<int, 3>{0, 4096, 0}));
    EXPECT_EQ(gauge.back(), (std::array<int, 3>{0, 4096, 4096}));
    // The stretch after the last block counts too, so no gap in the whole read-out may exceed one
    // event slice plus 10 ms.
    EXPECT_LE(std::max(longestStretch, clock.now() - lastEvents), Platform::kEventSliceMs + 10.0);
    EXPECT_FALSE(k.isOpen());
    EXPECT_EQ(station.state.count(KkmLink::kCmdReadBlock), 4096);
}

TEST_F(KkmLinkBench, FlashReadOutFailures) {
    // No register: the port is closed again. A block that fails half-way: likewise.
    KkmLink& k = makeLink();
    QByteArray image;
    EXPECT_FALSE(k.ReadKkmFlash128k({}, image));
    EXPECT_FALSE(k.isOpen());

    // Station 0 is the first address polled, so the search finds it at once.
    RegisterStation& station = addStation(0);
    line.clearLog();
    int last = 0;
    KkmLink& k2 = makeLink();
    int blocks = 0;
    EXPECT_FALSE(k2.ReadKkmFlash128k(
        [&](int, int, int pos) {
            last = pos;
            // The 11th call reports pos 10, with ten blocks done. From then on every block check
            // fails five times, so block 11 is never read and no later position is reported.
            if (++blocks == 11)
                station.state.badBlockChecks = 5;
        },
        image));
    EXPECT_EQ(last, 10);
    EXPECT_FALSE(k2.isOpen());
}

// SetStationNumber needs an open port; with one open, 16 is refused before anything goes on the
// line.
TEST_F(KkmLinkBench, StationNumberIsTakenAfterRestart) {
    RegisterStation& station = addStation(5);
    KkmLink& k = makeLink(KkmLinkSettings::stationNo());
    EXPECT_FALSE(k.SetStationNumber(9)); // no port open
    ASSERT_TRUE(k.OpenPlainPort(1));
    ASSERT_TRUE(k.SearchStation());
    ASSERT_EQ(k.KkmNetAddress, 5);
    line.clearLog();
    EXPECT_FALSE(k.SetStationNumber(16));
    EXPECT_TRUE(line.log().empty());
    ASSERT_TRUE(k.SetStationNumber(9));
    EXPECT_EQ(station.state.networkNumber, 9);
    // 02 26 09 and NOT (28h + 9).
    EXPECT_TRUE(line.loggedBytes(true).endsWith(QByteArray::fromHex("022609ce")));
    // Still 5 until the register restarts.
    EXPECT_EQ(k.PollStation(), 1);
    station.restart();
    EXPECT_EQ(k.PollStation(), -1);
    k.KkmNetAddress = 9;
    EXPECT_EQ(k.PollStation(), 1);
}

// A station busy for ever never acknowledges. Five attempts of 50 polls each send 250 addresses
// and leave the number at 5.
TEST_F(KkmLinkBench, StationNumberWithoutAcknowledgementFailsAfterFiveAttempts) {
    RegisterStation& station = addStation(5);
    KkmLink& k = makeLink(KkmLinkSettings::stationNo());
    ASSERT_TRUE(k.OpenPlainPort(1));
    k.KkmNetAddress = 5;
    station.state.busyAnswers = -1;
    EXPECT_FALSE(k.SetStationNumber(2));
    EXPECT_EQ(addressesSent().size(), 5 * 50);
    EXPECT_EQ(station.state.networkNumber, 5);
}

// Each expected frame has a length byte counting the command and its data, then the command, the
// data and a check equal to NOT of the sum of the bytes before it: 02 + 26 + 0F = 37h, and NOT 37h
// = C8h. Of the speeds tried, only 9600, 57600 and 115200 have codes.
TEST(KkmLinkFrames, CheckBytesAndSpeedCodes) {
    EXPECT_EQ(KkmLink::requestFrame(0x14, QByteArray::fromHex("00e006")),
              QByteArray::fromHex("041400e00601"));
    EXPECT_EQ(KkmLink::requestFrame(0x26, QByteArray::fromHex("0f")),
              QByteArray::fromHex("02260fc8"));
    EXPECT_EQ(KkmLink::speedCode(115200), 5);
    EXPECT_EQ(KkmLink::speedCode(57600), 4);
    EXPECT_EQ(KkmLink::speedCode(9600), 0);
    EXPECT_EQ(KkmLink::speedCode(19200), -1);
}

} // namespace
