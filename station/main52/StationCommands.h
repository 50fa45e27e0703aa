#pragma once

#include "BoardTests.h"
#include "core/ui/CommandGuard.h"

#include <functional>
#include <memory>

namespace kkm::station {

// What the commands need of the window besides its rows.
class StationView : public RowHost {
public:
    // Marks the button of the test that runs (it stands out, but takes no command).
    virtual void markTest(BoardTest test, bool on) = 0;
    virtual void markWritePo(bool on) = 0;
    virtual void ClearScrollBox() = 0;
};

// The shared routines the station calls: the loader of the service firmware and the writer of the
// register program, each reporting its own errors and results to the user.
struct StationLoaders {
    // True when the service firmware was written into the CPU.
    std::function<bool(bool askWarning)> writeKiaToCpu;
    // True when the register program was written (whatever its verification found).
    std::function<bool(const QString& path)> writePoKkm;
};

// The commands of the test station without their widgets: the full run, the single tests, the
// loading commands of the "Сервис" menu and the toolbar. One command runs at a time: while one
// runs, every other is refused, and the link and the INI object stay in its hands.
class StationCommands {
public:
    StationCommands(const StationProfile& profile, const Platform& platform, StationView& view,
                    StationLoaders loaders);
    ~StationCommands();

    const StationProfile& profile() const { return profile_; }
    const Platform& platform() const { return platform_; }
    TMicroController& link() { return *link_; }
    IniFile& iniFile() { return ini_; }
    BoardTests& tests() { return tests_; }
    StationLoaders& loaders() { return loaders_; }

    bool busy() const { return guard_.busy(); }
    // The busy guard of the commands; the window shows it and keeps its close there.
    CommandGuard& guard() { return guard_; }
    // Runs `command` as the one running command, the window's controls disabled meanwhile unless
    // it keeps them; false (and nothing done) while another runs.
    bool runCommand(const std::function<void()>& command,
                    CommandGuard::Controls controls = CommandGuard::Controls::Disabled);

    // The full run ("Запустить тестирование"), as the profile has it: the question before it, the
    // port-P0 check after the link test, the pauses, the register program loaded after a pass.
    void GoAll();
    // One test button.
    void SingleTest(BoardTest test);
    // "Сервис - Загрузка сервисного ПО" (asks) and the toolbar's "Загрузка ПО КИА" (does not).
    void WriteKiaToCPUMM();
    void WriteKiaPOButton();
    // "Сервис - Загрузка ПО ККМ" (asks) and the toolbar's "Загрузка ПО ККМ" (does not).
    void WritePoMM();
    void WritePoKkmButton();

    // The register program image for the next write: 52TR by "ВерсияПО" (empty when it is neither
    // 0 nor 1), 52TR-01 its only one.
    QString registerImagePath() const;
    // Probes the service firmware on the INI's port; loads it when it does not answer. False when
    // it is not there and was not loaded.
    bool ServiceFirmwareCheck();

private:
    bool writeKia(bool ask);
    bool writePo(const QString& path);
    // 52TR: P0 read after the link opened; FEh sets output lines 3 and 4. False: no answer.
    bool portP0Check();
    // The INI's port and open; the result is not looked at: the next request fails, and its row
    // tells the port's reason when the port did not open.
    void openLink();

    const StationProfile& profile_;
    const Platform& platform_;
    StationView& view_;
    StationLoaders loaders_;
    IniFile ini_;
    std::unique_ptr<TMicroController> link_;
    BoardTests tests_;
    CommandGuard guard_;
};

} // namespace kkm::station
