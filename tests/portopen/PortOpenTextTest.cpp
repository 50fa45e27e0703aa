// Why a port did not open, told in each program's message beneath the program's own text: on the
// real back-end, for a link to /dev/null, a FIFO, a device that is missing, a device without
// access and a port another program holds. Also run as a user without root rights, for whom the
// access check is not waived.
#include "core/port/PortOpenText.h"
#include "core/fiscal/BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"
#include "core/port/PosixSerialPort.h"
#include "core/port/VirtualClock.h"
#include "core/prog/MKProgClassUnit.h"
#include "eklz/link/EklzClassUnit.h"
#include "firmwaredesk/commands/DeskCommands.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/pty/Pty.h"
#include "station/instrumentsq47/RSTestUnit.h"
#include "stationno/main/StationNoCommands.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace kkm {
namespace {

enum class Fault { DevNull, Fifo, Missing, NoAccess, Held, OutOfRange };

struct Case {
    const char* name;
    Fault fault;
    const char* reason; // what the line beneath the program's text says
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PortOpenText : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("ports"));
        provider = std::make_unique<PosixPortProvider>(dir.path());
        platform.ports = provider.get();
        platform.clock = &clock;
        platform.programFolder = dir.path();
        const QString com1 = dir.filePath("ports/com1");
        switch (GetParam().fault) {
        case Fault::DevNull:
            ASSERT_TRUE(QFile::link("/dev/null", com1));
            break;
        case Fault::Fifo:
            ASSERT_EQ(mkfifo(QFile::encodeName(com1).constData(), 0600), 0);
            break;
        case Fault::Missing:
            ASSERT_TRUE(QFile::link(dir.filePath("ttyUSB9"), com1));
            break;
        case Fault::NoAccess:
            if (geteuid() == 0)
                GTEST_SKIP() << "root is spared the access check; scripts/test.sh runs this again "
                                "as a normal user";
            ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
            ASSERT_TRUE(pty.linkAs(dir.path(), 1));
            ASSERT_EQ(chmod(QFile::encodeName(pty.slavePath()).constData(), 0), 0);
            break;
        case Fault::Held:
            ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
            ASSERT_TRUE(pty.linkAs(dir.path(), 1));
            holder = provider->createPort();
            ASSERT_TRUE(holder->open(1)) << holder->errorText().toStdString();
            break;
        case Fault::OutOfRange:
            port = 100;
            break;
        }
    }

    // The program's text, and beneath it one line that names the port and says why.
    void expectTold(const QString& told, const QString& text) {
        const QString comName = QStringLiteral("COM%1").arg(port);
        ASSERT_TRUE(told.startsWith(text + QStringLiteral("\r\n") + comName)) << told.toStdString();
        const QString reason = told.mid(text.size() + 2);
        EXPECT_FALSE(reason.contains(u'\n')) << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(QString::fromUtf8(GetParam().reason))) << reason.toStdString();
    }

    QTemporaryDir dir;
    sim::PtyMaster pty;
    std::unique_ptr<PosixPortProvider> provider;
    std::unique_ptr<SerialPort> holder; // the other program
    VirtualClock clock;
    Platform platform;
    int port = 1;
};

const QString kInitFailed = QStringLiteral("Ошибка инициализации COM-порта");

// The programmer link's text: what the test stations' loader, the settings utility, the
// fiscal-memory service and the software service show first.
TEST_P(PortOpenText, ProgrammerLink) {
    T52TRProg prog(platform);
    prog.PortNumber = port;
    QByteArray cpu;
    EXPECT_FALSE(prog.ReadFlash(cpu, true));
    EXPECT_EQ(prog.LastError, ErrOpen);
    expectTold(prog.ErrorText(), kInitFailed);
}

// TapeProbe: the link's text for code 1, shown as it is.
TEST_P(PortOpenText, EklzLink) {
    eklz::TEklz link(platform);
    link.Port = port;
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.ErrorCode, eklz::EklzPortError);
    expectTold(link.errorText(), kInitFailed);
}

// The network-number setter's box.
TEST_P(PortOpenText, NetworkNumberSetter) {
    KkmLink link(platform, KkmLinkSettings::stationNo());
    const stationno::Outcome out = stationno::ReadStationNumber(link, port, {});
    expectTold(out.message, stationno::text::PortUnavailable);
}

// The fiscal-memory service's monitor port.
TEST_P(PortOpenText, FiscalMonitorPort) {
    BfpMonitor mon(platform, BfpPins::P34P35);
    EXPECT_FALSE(mon.OpenMonitorPort(port));
    const QString text = QStringLiteral("Не удается открыть COM-порт");
    expectTold(portOpenText(text, mon), text);
}

// The Q47 station's exchange window: said beneath its buttons, no box.
TEST_P(PortOpenText, Q47ExchangeWindow) {
    struct NoPanels : stationq47::RsView {
        void showOutLit(bool) override {}
        void showInState(int) override {}
    } panels;
    const stationq47::RsExchangeResult r = stationq47::rsExchange(platform, port, panels);
    EXPECT_FALSE(r.opened);
    expectTold(r.failure, stationq47::kRsPortFailed);
}

// The software service of model 52TR-01: its external-flash read goes through the register's own
// firmware, its write starts with the programmer.
TEST_P(PortOpenText, SoftwareService52TR01FlashReadAndWrite) {
    struct NoView : DeskView {
        void showIndicators(const DeskIndicators&) override {}
    } view;
    ASSERT_TRUE(sim::writeFixtureImages(dir.path()));
    const DeskProfile& profile = deskProfile(DeskModel::Tr52_01);
    IniFile ini(QDir(dir.path()).filePath(profile.iniFile));
    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("Common"), QStringLiteral("Port"), port));
    ScriptedPrompter prompter;
    platform.prompter = &prompter;
    ComparisonReport report;
    DeskCommands desk(profile, platform, ini, report, view);

    prompter.fileNames = {dir.filePath("flash.bin")};
    EXPECT_FALSE(desk.ReadROM());
    ASSERT_EQ(prompter.told().size(), 1);
    expectTold(prompter.told().last(), QStringLiteral("Нет связи с ККМ"));
    EXPECT_FALSE(QFile::exists(dir.filePath("flash.bin")));

    prompter.fileNames = {dir.filePath("VEL52tr_01.040")};
    EXPECT_FALSE(desk.Restore());
    ASSERT_EQ(prompter.told().size(), 2);
    expectTold(prompter.told().last(), kInitFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PortOpenText,
    ::testing::Values(Case{"DevNull", Fault::DevNull, "не последовательный порт"},
                      Case{"Fifo", Fault::Fifo, "не последовательный порт"},
                      Case{"MissingDevice", Fault::Missing, "нет такого устройства"},
                      Case{"NoAccess", Fault::NoAccess, "нет доступа"},
                      Case{"HeldByAnotherProgram", Fault::Held, "порт занят"},
                      Case{"NumberOutOfRange", Fault::OutOfRange, "номер порта вне 1..99"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A link whose last open succeeded has no reason to add.
TEST(PortOpenTextAlone, AfterAGoodOpenTheTextStandsAlone) {
    QTemporaryDir dir;
    sim::PtyMaster pty;
    ASSERT_TRUE(pty.isOpen());
    ASSERT_TRUE(pty.linkAs(dir.path(), 1));
    PosixPortProvider provider(dir.path());
    VirtualClock clock;
    Platform platform;
    platform.ports = &provider;
    platform.clock = &clock;
    KkmLink link(platform, KkmLinkSettings::stationNo());
    ASSERT_FALSE(link.OpenPlainPort(100));
    ASSERT_FALSE(link.portErrorText().isEmpty());
    ASSERT_TRUE(link.OpenPlainPort(1));
    EXPECT_EQ(portOpenText(kInitFailed, link), kInitFailed);
    link.CloseKkmPort();
}

} // namespace
} // namespace kkm
