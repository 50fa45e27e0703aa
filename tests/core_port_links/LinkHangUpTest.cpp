// Every link over the shared port access, on a real pseudo-terminal served by the bench at line
// time: a call during which the far end hangs up, and the call after it, fail at once (a few
// reads of the clock, a few milliseconds of CPU, not a spin until each time-out); once the device
// is back on the same port name, the next call on the same open link works again.
#include "core/fiscal/BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/board52/Board52.h"
#include "sim/eklz/SimEklz.h"
#include "sim/pty/Pty.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/PatientClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

using namespace kkm;
using namespace kkm::sim;

namespace {

constexpr int kPort = 3;

// Patient, so that the calls that must work do so also on a busy machine.
class ClockReads : public kkm::testing::PatientClock {
public:
    std::atomic<int> reads{0};
    uint32_t tickCount() override {
        ++reads;
        return PatientClock::tickCount();
    }
};

double linkCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The far end: a line with its devices.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual SimLine& line() = 0;
};

class RigEnd : public FarEnd {
public:
    explicit RigEnd(const char* cpu) : rig(Model::Tr52_01, kPort) {
        if (QByteArray(cpu) == "service")
            rig.startServiceFirmware();
        else if (QByteArray(cpu) == "register") {
            rig.board52()->journal().bytes()[BenchRig::kStationNumberCell] = 0;
            rig.startRegisterFirmware();
        }
    }
    SimLine& line() override { return rig.line(); }
    BenchRig rig;
};

class EklzEnd : public FarEnd {
public:
    SimLine& line() override { return simLine; }
    VirtualClock clock;
    SimLine simLine{clock};
    SimEklz eklz{simLine};
};

// The far end served as COM<kPort> on a pseudo-terminal of its own, as benchsim serves it. Gone
// (server stopped, terminal closed, link removed) when destroyed: the program's side hangs up.
class Served {
public:
    Served(std::unique_ptr<FarEnd> end, const QString& folder) : end_(std::move(end)) {
        ok_ = pty_.isOpen() && pty_.linkAs(folder, kPort);
        if (!ok_)
            return;
        server_ = std::thread([this] {
            RealTimeServer server(end_->line(), pty_);
            server.run([this] { return stop_.load(); });
        });
    }
    ~Served() { silence(); }
    // The device stops answering; the terminal stays.
    void silence() {
        stop_ = true;
        if (server_.joinable())
            server_.join();
    }
    bool ok() const { return ok_; }

private:
    std::unique_ptr<FarEnd> end_;
    PtyMaster pty_;
    std::atomic<bool> stop_{false};
    std::thread server_;
    bool ok_ = false;
};

// Opens the link's port with its parameters, without the probe of its Open.
template <class L> class Opened : public L {
public:
    using L::L;
    bool openOnly() { return this->openPort(); }
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<FarEnd>()> farEnd;
    std::function<std::unique_ptr<LinkPort>(const Platform&)> link;
    std::function<bool(LinkPort&)> open;
    std::function<bool(LinkPort&)> call; // the link's next call
};

template <class L> bool openOnly(LinkPort& l) {
    l.PortNumber = kPort;
    return static_cast<Opened<L>&>(l).openOnly();
}

std::vector<Case> cases() {
    const auto rig = [](const char* cpu) {
        return [cpu] { return std::unique_ptr<FarEnd>(std::make_unique<RigEnd>(cpu)); };
    };
    return {
        {"code-frame link", rig("service"),
         [](const Platform& p) {
             return std::make_unique<Opened<TMicroController>>(p, MkProgram::BoardBench52TR_01);
         },
         openOnly<TMicroController>,
         [](LinkPort& l) {
             uint8_t v = 0;
             return static_cast<TMicroController&>(l).ReadBit(0, 0, v);
         }},
        {"programmer", rig("service"),
         [](const Platform& p) {
             return std::make_unique<Opened<T52TRProg>>(p, LinkProfile::Programmer52TR01);
         },
         openOnly<T52TRProg>, [](LinkPort& l) { return static_cast<T52TRProg&>(l).HoldReset(); }},
        {"fiscal-memory frames", rig("service"),
         [](const Platform& p) { return std::make_unique<BfpMonitor>(p, BfpPins::P32P33); },
         [](LinkPort& l) { return static_cast<BfpMonitor&>(l).OpenMonitorPort(kPort); },
         [](LinkPort& l) {
             uint8_t err = 0;
             return static_cast<BfpMonitor&>(l).I2cWriteBlock(0x1234, err);
         }},
        {"EKLZ link", [] { return std::unique_ptr<FarEnd>(std::make_unique<EklzEnd>()); },
         [](const Platform& p) { return std::make_unique<Opened<eklz::TEklz>>(p); },
         openOnly<eklz::TEklz>,
         [](LinkPort& l) {
             eklz::TEklzStatus status;
             return static_cast<eklz::TEklz&>(l).GetStatus(1, status);
         }},
        {"register-firmware link", rig("register"),
         [](const Platform& p) {
             return std::make_unique<KkmLink>(p, KkmLinkSettings::firmwareDesk52TR());
         },
         [](LinkPort& l) { return static_cast<KkmLink&>(l).OpenPlainPort(kPort); },
         [](LinkPort& l) { return static_cast<KkmLink&>(l).PollStation() == 1; }},
    };
}

} // namespace

TEST(LinkHangUp, CallsFailAtOnceAndWorkOnceTheDeviceIsBack) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        PosixPortProvider ports(dir.path());
        ClockReads clock;
        Platform platform;
        platform.ports = &ports;
        platform.clock = &clock;
        platform.programFolder = dir.path();
        std::unique_ptr<LinkPort> link = c.link(platform);

        auto served = std::make_unique<Served>(c.farEnd(), dir.path());
        ASSERT_TRUE(served->ok());
        ASSERT_TRUE(c.open(*link)) << link->portErrorText().toStdString();
        ASSERT_TRUE(c.call(*link));

        // The cable is pulled while the link waits for an answer that does not come, and the
        // call after that finds the port hung up.
        served->silence();
        std::thread puller([&served] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            served.reset();
        });
        for (const char* when : {"during", "after"}) {
            const int reads0 = clock.reads;
            const double cpu0 = linkCpuMs();
            EXPECT_FALSE(c.call(*link)) << when;
            const double cpu = linkCpuMs() - cpu0;
            const int reads = clock.reads - reads0;
            if (puller.joinable())
                puller.join();
            EXPECT_LE(reads, 60) << when;
            EXPECT_LT(cpu, 50.0) << when;
            std::printf("%-24s %s the hang-up: %d clock reads, %.2f ms CPU\n", c.name, when, reads,
                        cpu);
        }

        served = std::make_unique<Served>(c.farEnd(), dir.path()); // and plugged in again
        ASSERT_TRUE(served->ok());
        EXPECT_TRUE(c.call(*link));
    }
}
