// Open, probe and Close of the shared port access.
#include "core/port/LinkPort.h"
#include "sim/line/SimPort.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// Replaces the link's probe with a counter and a switch, so a test can choose whether the probe
// answers and can see whether Open reached it at all; Close and CloseQuiet expose the two
// protected ways of closing.
class ProbedLink : public LinkPort {
public:
    ProbedLink(const Platform& p, LinkProfile profile) : LinkPort(p, profile, 9600) {}
    bool probeAnswers = true;
    int probes = 0;
    bool Close() { return closeReportingErrors(); }
    void CloseQuiet() { closeQuietly(); }

protected:
    // Counting every call lets a test tell an Open that failed before probing (probes stays 0)
    // from one that failed at the probe.
    bool Probe() override {
        ++probes;
        return probeAnswers;
    }
};

class Rig : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock must stay declared before line, and line
    // before ports: moving them would hand line or ports an object not yet constructed.
    Rig() : line(clock), ports(line, 2) {
        platform.ports = &ports;
        platform.clock = &clock;
    }
    VirtualClock clock;
    SimLine line;
    SimPortProvider ports;
    Platform platform;
};

} // namespace

// Open sets the requested speed with no parity, clears DTR for this profile, purges at least once,
// and only then probes, exactly once.
TEST_F(Rig, OpenSetsTheLineThenProbes) {
    ProbedLink link(platform, LinkProfile::MicroController);
    link.PortNumber = 2;
    link.BaudRate = 115200;
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(link.LastError, ErrNone);
    EXPECT_EQ(link.probes, 1);
    auto* port = static_cast<SimPort*>(link.port());
    EXPECT_EQ(port->line(), (LineSettings{115200, Parity::None}));
    EXPECT_TRUE(port->dtrCleared());
    EXPECT_GE(port->purges(), 1);
}

TEST_F(Rig, EklzRowLeavesDtrAlone) {
    ProbedLink link(platform, LinkProfile::Eklz);
    link.PortNumber = 2;
    ASSERT_TRUE(link.Open());
    EXPECT_FALSE(static_cast<SimPort*>(link.port())->dtrCleared());
}

// A probe that gets no answer reports ErrAnswer but keeps the port open, so the caller must still
// Close it to release the handle.
TEST_F(Rig, FailedProbeLeavesThePortOpenWithCode2) {
    ProbedLink link(platform, LinkProfile::MicroController);
    link.PortNumber = 2;
    link.probeAnswers = false;
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastError, ErrAnswer);
    EXPECT_NE(link.Handle(), -1);
    EXPECT_TRUE(link.Close());
    EXPECT_EQ(link.Handle(), -1);
}

// platform.ports is swapped after the link is built, so the refusal is seen only if Open asks the
// platform for its port when it runs.
TEST_F(Rig, RefusedLineSettingFailsOpenWithCode1) {
    ProbedLink link(platform, LinkProfile::MicroController);
    link.PortNumber = 2;
    link.BaudRate = 10416;
    // The "driver" refuses 10416: the open fails instead of running at a wrong speed.
    struct Refusing : PortProvider {
        SimLine& line;
        explicit Refusing(SimLine& l) : line(l) {}
        std::unique_ptr<SerialPort> createPort() override {
            auto p = std::make_unique<SimPort>(line, 2);
            p->refusedBauds.insert(10416);
            return p;
        }
    } refusing(line);
    platform.ports = &refusing;
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastError, ErrOpen);
    EXPECT_EQ(link.Handle(), -1);
    // Zero probes shows that a refused line setting ends Open before the probe.
    EXPECT_EQ(link.probes, 0);
    EXPECT_FALSE(link.portErrorText().isEmpty());
}

// Closing a link that was never opened still succeeds; the reporting close resets LastError to
// ErrNone, while the quiet close leaves the earlier code in place.
TEST_F(Rig, CloseOfAClosedLink) {
    ProbedLink link(platform, LinkProfile::MicroController);
    link.LastError = ErrAnswer;
    EXPECT_TRUE(link.Close());
    EXPECT_EQ(link.Handle(), -1);
    EXPECT_EQ(link.LastError, ErrNone);

    ProbedLink quiet(platform, LinkProfile::Programmer);
    quiet.LastError = ErrAnswer;
    quiet.CloseQuiet();
    EXPECT_EQ(quiet.Handle(), -1);
    EXPECT_EQ(quiet.LastError, ErrAnswer);
}

TEST_F(Rig, WrongPortNumberIsCode1) {
    ProbedLink link(platform, LinkProfile::MicroController);
    link.PortNumber = 5; // the bench is on COM2
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastError, ErrOpen);
    EXPECT_EQ(link.Handle(), -1);
}

// Every profile except Eklz clears DTR.
TEST(LinkParams, OnlyTheEklzLinkKeepsDtr) {
    for (LinkProfile p :
         {LinkProfile::MicroController, LinkProfile::McuQ47Station, LinkProfile::McuQ47Service,
          LinkProfile::Programmer, LinkProfile::Programmer52TR01, LinkProfile::RegisterFirmware,
          LinkProfile::RegisterFirmwareQ47, LinkProfile::FiscalMonitor})
        EXPECT_TRUE(linkPortParams(p).clearDtr) << int(p);
    EXPECT_FALSE(linkPortParams(LinkProfile::Eklz).clearDtr);
}
