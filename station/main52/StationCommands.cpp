/*
 * Runs the station's commands over one INI file, one microcontroller link and the board tests.
 * Each public command wraps its work in runCommand, which lets the CommandGuard refuse it while
 * another runs and hands the guard closeIfOpen on the link as cleanup. Before board tests,
 * ServiceFirmwareCheck probes the link and loads the service firmware when the probe fails. The
 * tests then open the link on the INI's port, and profile flags decide the question, the pauses,
 * the P0 check and the automatic register-program write.
 */
#include "StationCommands.h"

#include "station/common/CloseLink.h"

#include <QDir>

namespace kkm::station {

// ini_ and link_ must be built before tests_, which takes both; the INI file is the profile's file
// name inside the program folder.
StationCommands::StationCommands(const StationProfile& profile, const Platform& platform,
                                 StationView& view, StationLoaders loaders)
    : profile_(profile), platform_(platform), view_(view), loaders_(std::move(loaders)),
      ini_(QDir(platform.programFolder).filePath(profile.iniFile)),
      link_(std::make_unique<TMicroController>(platform, profile.program)),
      tests_(profile, platform, ini_, *link_, view) {}

StationCommands::~StationCommands() = default;

bool StationCommands::runCommand(const std::function<void()>& command,
                                 CommandGuard::Controls controls) {
    return guard_.run(
        command, [this] { stationcommon::closeIfOpen(*link_); }, controls);
}

bool StationCommands::writeKia(bool ask) {
    if (!loaders_.writeKiaToCpu) {
        platform_.tell(caption::Error, QStringLiteral("Загрузка сервисного ПО недоступна"),
                       MessageIcon::Error);
        return false;
    }
    // Without warningOnRequest the caller's ask is replaced by true.
    return loaders_.writeKiaToCpu(profile_.warningOnRequest ? ask : true);
}

bool StationCommands::writePo(const QString& path) {
    if (!loaders_.writePoKkm) {
        platform_.tell(caption::Error, QStringLiteral("Загрузка ПО ККМ недоступна"),
                       MessageIcon::Error);
        return false;
    }
    return loaders_.writePoKkm(path);
}

void StationCommands::openLink() {
    tests_.setPort();
    link_->Open();
}

bool StationCommands::ServiceFirmwareCheck() {
    tests_.setPort();
    // A link that opens counts as the service firmware answering; it is closed at once so the
    // command that follows opens it itself.
    const bool running = link_->Open();
    link_->Close();
    if (running)
        return true;
    // Otherwise the firmware is loaded with its warning offered; false means it was neither
    // running nor loaded.
    return writeKia(true);
}

QString StationCommands::registerImagePath() const {
    QString name;
    if (profile_.images.size() == 1) {
        name = profile_.images.first();
    } else {
        // Example for 52TR: "ВерсияПО" 1 selects "VEL52tr_110.040", 0 the first image, and 2 or -1
        // selects nothing.
        const int version = ini_.ReadInteger(ini::Section, ini::Version, 0);
        if (version >= 0 && version < profile_.images.size())
            name = profile_.images.at(version);
    }
    // An unknown version leaves the name empty: the writer reports the missing file.
    return name.isEmpty() ? QString() : QDir(platform_.programFolder).filePath(name);
}

bool StationCommands::portP0Check() {
    uint8_t p0 = 0;
    if (!link_->ReadPort(0, p0))
        return false;
    if (p0 == 0xFE) {
        link_->SetOutputLine(3, 1);
        link_->SetOutputLine(4, 1);
    }
    return true;
}

void StationCommands::GoAll() {
    runCommand([this] {
        // The question is asked only with askBeforeRun; a No ends the command before the scroll
        // box is cleared.
        if (profile_.askBeforeRun &&
            !platform_.ask(caption::Confirm, QStringLiteral("Запустить тестирование?")))
            return;
        view_.ClearScrollBox();
        if (!ServiceFirmwareCheck())
            return;
        bool passed = false;
        // The link test runs on its own before the link is opened here; a false return ends the
        // run.
        view_.markTest(BoardTest::RS, true);
        const bool linked = tests_.RSTest(passed);
        view_.markTest(BoardTest::RS, false);
        if (!linked)
            return;
        bool allPassed = passed;
        // From here the link stays open for all remaining tests, and every exit below closes it.
        openLink();
        platform_.pause(profile_.pauseAfterOpenMs);
        if (profile_.p0Check && !portP0Check()) {
            link_->Close();
            // The link test's row of this run.
            tests_.row()->setResult(tests_.noLinkText(), ResultColor::Fail);
            return;
        }
        // RS already ran above and is skipped. A false return from a test stops the run, while a
        // failed result only clears allPassed.
        for (BoardTest test : kAllTests) {
            if (test == BoardTest::RS)
                continue;
            view_.markTest(test, true);
            const bool goOn = tests_.run(test, passed);
            view_.markTest(test, false);
            if (!goOn) {
                link_->Close();
                return;
            }
            allPassed = allPassed && passed;
            platform_.pause(profile_.pauseBetweenTestsMs);
        }
        link_->Close();
        // Example: all tests passed on 52TR-01 with "AutoLoadKkmSoft" missing from the INI, so the
        // default true writes the register program. 52TR never gets here, its autoLoad being
        // false.
        if (allPassed && profile_.autoLoad &&
            iniFile().ReadBool(ini::Section, ini::AutoLoad, true)) {
            view_.markWritePo(true);
            writePo(registerImagePath());
            view_.markWritePo(false);
        }
    });
}

void StationCommands::SingleTest(BoardTest test) {
    runCommand([this, test] {
        if (!ServiceFirmwareCheck())
            return;
        bool passed = false;
        view_.markTest(test, true);
        // RS needs no opened link; the link is closed only after RSTest returns false.
        if (test == BoardTest::RS) {
            if (!tests_.RSTest(passed))
                link_->Close();
            view_.markTest(test, false);
            return;
        }
        openLink();
        // The P0 check guards only the RAM and flash tests.
        if (profile_.p0Check && (test == BoardTest::Ram || test == BoardTest::Flash) &&
            !portP0Check()) {
            link_->Close();
            // The failure belongs to this test: it gets a row of its own rather than marking the
            // row of an earlier command.
            TestRow* row = view_.CreateGauge(tests_.caption(test));
            row->setRange(0, BoardTests::gaugeMaximum(test));
            row->setResult(tests_.noLinkText(), ResultColor::Fail);
            view_.markTest(test, false);
            return;
        }
        const bool ok = tests_.run(test, passed);
        view_.markTest(test, false);
        link_->Close();
        // A flash test that returns false gets no extra no-link result here.
        if (!ok && test != BoardTest::Flash)
            tests_.row()->setResult(tests_.noLinkText(), ResultColor::Fail);
    });
}

void StationCommands::WriteKiaToCPUMM() {
    runCommand([this] {
        if (!platform_.ask(caption::Confirm,
                           QStringLiteral("Загрузить в процессор ККМ прошивку КИА?")))
            return;
        const bool loaded = writeKia(true);
        guard_.workDone();
        if (loaded)
            platform_.tell(caption::Information, QStringLiteral("Загрузка завершена"),
                           MessageIcon::Information);
    });
}

void StationCommands::WriteKiaPOButton() {
    runCommand([this] { writeKia(true); });
}

void StationCommands::WritePoMM() {
    runCommand([this] {
        if (!platform_.ask(caption::Confirm,
                           QStringLiteral("Загрузить программное обеспечение в ККМ?")))
            return;
        const bool written = writePo(registerImagePath());
        guard_.workDone();
        // Whether success is announced here is a profile choice: 52TR announces it, 52TR-01 does
        // not.
        if (written && profile_.announceWrittenPo)
            platform_.tell(caption::Information, QStringLiteral("Загрузка успешно завершена!"),
                           MessageIcon::Information);
    });
}

void StationCommands::WritePoKkmButton() {
    runCommand([this] {
        // The toolbar variant asks nothing and only marks the write while it runs.
        view_.markWritePo(true);
        writePo(registerImagePath());
        view_.markWritePo(false);
    });
}

} // namespace kkm::station
