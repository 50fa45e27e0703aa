// Each link on a bench whose side of the line runs at another speed than the program's port (the
// bench's `baud-mismatch` fault, a port set to the wrong speed): the link fails with its usual
// message within its own time-outs, and the same link on the same bench without the fault works.
#include "core/fiscal/BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/q47/MKClassUnitQ47.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/board52/Board52.h"
#include "sim/eklz/SimEklz.h"
#include "sim/rig/BenchRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kkm;
using namespace kkm::sim;

namespace {

// What a link's first command gave: its result and the text its program shows for a failure.
struct LinkResult {
    bool ok;
    QString told;
};

struct MismatchCase {
    const char* name;
    Model model;
    QByteArray cpu; // the CPU's firmware, none when empty
    std::function<LinkResult(const Platform&)> run;
    double maxMs; // the link's own time-outs, with a late reply's window after each failed wait
};

const QString kNoMkText = QStringLiteral("Нет связи с МК");

} // namespace

TEST(BaudMismatch, EveryLinkFailsWithItsMessageInItsTimeOuts) {
    const MismatchCase cases[] = {
        {"code-frame link", Model::Tr52_01, signature::CodeFrameService,
         [](const Platform& p) {
             TMicroController mk(p, MkProgram::BoardBench52TR_01);
             const bool ok = mk.Open();
             return LinkResult{ok, mk.LastError == ErrAnswer ? kNoMkText : QString()};
         },
         250 + 20 + 20},
        {"Q47 command set", Model::Q47, signature::Q47Service,
         [](const Platform& p) {
             TMK_Q47 link(p);
             link.BaudRate = 115200;
             const bool ok = link.Open();
             return LinkResult{ok, link.LastError == ErrAnswer ? kNoMkText : QString()};
         },
         250 + 20},
        {"programmer adapter", Model::Tr52, signature::Register,
         [](const Platform& p) {
             T52TRProg prog(p);
             QByteArray data;
             const bool ok = prog.ReadFlash(data, true);
             return LinkResult{ok, prog.ErrorText()};
         },
         // Five times release, a second, hold; then a second.
         5 * (2500 + 1000 + 2500 + 1000) + 1000},
        {"register firmware", Model::Tr52_01, signature::Register,
         [](const Platform& p) {
             KkmLink link(p, KkmLinkSettings::boardBench52TR01());
             const bool ok = link.OpenKkmPort(1);
             link.CloseKkmPort();
             return LinkResult{ok, ok ? QString() : QStringLiteral("Нет связи с ККМ")};
         },
         2 * 16 * 100 + 100},
        {"fiscal-memory frames", Model::Tr52_01, signature::CodeFrameService,
         [](const Platform& p) {
             BfpMonitor mon(p, BfpPins::P32P33);
             mon.OpenMonitorPort(1);
             mon.SetMonitorBaud115200();
             QByteArray data;
             uint8_t err = 0;
             const bool ok = mon.I2cRead256(0, data, err);
             return LinkResult{ok, err == BfpErrNoReply
                                       ? QStringLiteral("Нет связи с микроконтроллером")
                                       : QString()};
         },
         // The speed command's answer and its window, then three attempts.
         2 * 100 + 3 * (50 + 20 + 600) + 2 * 600 + 30},
    };
    for (const MismatchCase& c : cases) {
        for (bool mismatch : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mismatch ? ", baud mismatch" : ""));
            BenchRig rig(c.model);
            if (!c.cpu.isEmpty())
                rig.startCpu(BenchRig::fixtureImage(c.cpu));
            QString error;
            if (mismatch) {
                ASSERT_TRUE(applyFault(rig, QStringLiteral("baud-mismatch"), error));
            }
            Platform platform;
            platform.ports = &rig.ports();
            platform.clock = &rig.clock();
            const double start = rig.clock().now();
            const LinkResult r = c.run(platform);
            EXPECT_EQ(r.ok, !mismatch) << r.told.toStdString();
            if (mismatch) {
                EXPECT_FALSE(r.told.isEmpty());
                EXPECT_NE(r.told, T52TRProg::errorText(ErrNone));
                EXPECT_LE(rig.clock().now() - start, c.maxMs);
            }
        }
    }
}

// The EKLZ alone on its line (benchsim --eklz): the same fault of the line.
TEST(BaudMismatch, TheEklzLinkFailsWithItsMessage) {
    for (bool mismatch : {false, true}) {
        VirtualClock clock;
        SimLine line(clock);
        line.baudMismatch = mismatch;
        SimEklz eklz(line);
        SimPortProvider ports(line, 1);
        Platform platform;
        platform.ports = &ports;
        platform.clock = &clock;
        eklz::TEklz link(platform);
        EXPECT_EQ(link.Open(), !mismatch);
        if (mismatch) {
            EXPECT_EQ(link.errorText(), QStringLiteral("Нет связи с ЭКЛЗ"));
            // The pause before the interrupt and its acceptance wait.
            EXPECT_LE(clock.now(), 350 + 1500 + 20);
        }
    }
}
