#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/cpubackup/CpuSwap.h"
#include "core/fiscal/BfpFrames.h"
#include "core/fiscal/BfpImage.h"
#include "core/fiscal/BfpUnsteady.h"
#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

class BfpMonitor;

// What the fiscal-memory read shows while it runs: the step text of status panel 0 and the
// gauge. The window implements it; tests record it.
class BfpReadView {
public:
    virtual ~BfpReadView() = default;
    virtual void setStatus(const QString& text) = 0;
    virtual void showGauge(int minimum, int maximum) = 0;
    virtual void setGaugePosition(int position) = 0;
    virtual void hideGauge() = 0;
    // The read is complete and the register has its program back: show the report (before the
    // closing message box), headed by the command's unsteady() places when there are any.
    virtual void readDone() = 0;
};

struct BfpReadSettings {
    BfpPins pins = BfpPins::P34P35;
    LinkProfile programmerProfile = LinkProfile::Programmer;
    // The port of the programmer adapter and the service firmware, read at the start and again for
    // each programmer link (the INI file in the window).
    std::function<int()> portNumber = [] { return 1; };
    // How the user writes a register program (the software service of the model), for the
    // message about a CPU that holds none.
    QString programWriter =
        QStringLiteral("командой \"Запись программного обеспечения в ККМ\" программы "
                       "FirmwareDesk52TR.exe");
    // The register's model and the program, for the record of a pending restore (the program
    // empty: the running program's name).
    CpuBackupGuard::Model model = CpuBackupGuard::Model::Tr52;
    QString program;
};

// The fiscal-memory read around the CPU backup: the CPU's own 8 KB program goes to "Tempi.bin"
// (kept by the shared CPU backup guard), the service firmware "kia.052" into the CPU, the fiscal
// memory is opened and read block by block into the image (with a Stop), and the backup goes back
// into the CPU. Messages go through the platform's prompter.
//
// A cell whose repeated reads never agree (a failing chip) does not end the read: the block keeps
// what its replies gave, the place is named in the report and the closing box, and the program
// goes back as after any read. Only block 0 must be sure, as its CRC opens the chip: an unsteady
// block 0 ends the read, with the program put back. A link that fails (no reply, a bus status
// other than 11h) ends it with the service firmware left in the CPU.
class BfpReadCommand {
public:
    static constexpr int kBlocks = 128;
    static constexpr int kGaugeMax = 130;
    static constexpr int kFirmwareStartMs = 10000;
    static constexpr int kSpeedSettleMs = 2000;
    static constexpr int kRestoreSettleMs = 2000;
    static constexpr int kOpenAttempts = 3;

    static const QString& serviceFirmwareFile(); // "kia.052"
    static const QString& backupFile();          // "Tempi.bin"

    BfpReadCommand(const Platform& platform, BfpReadSettings settings, BfpImage& image,
                   BfpReadView& view);

    // Runs the whole read. True when the fiscal memory was read (all of it, or up to a Stop) and
    // the register's program is back in the CPU.
    bool ReadBfp();

    // The Stop button: the block loop ends before its next block; the program is put back.
    void Stop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

    // The places of the last read whose repeated reads never agreed.
    const BfpUnsteady& unsteady() const { return unsteady_; }

    QString backupPath() const;
    QString firmwarePath() const;

private:
    void tell(const QString& caption, const QString& text, bool error = true);
    void processEvents();
    void wait(int ms);
    // "kia.052" checked, the pending restores settled, the CPU's program read and kept by the
    // guard, and the service firmware loaded; false (told) otherwise.
    bool startSwap();
    // The monitor's port closed and the failure told; the service firmware stays in the CPU. But
    // where block 0 never read the same (the chip cannot be opened, the link is sound), the
    // register gets its program back before the user is told.
    bool monitorFailed(BfpMonitor& mon, uint8_t err);
    // The backup back into the CPU and the pause while it starts; false (told) otherwise.
    bool writeBack();

    const Platform& platform_;
    BfpReadSettings settings_;
    BfpImage& image_;
    BfpReadView& view_;
    CpuBackupGuard backup_;
    CpuSwap swap_;
    BfpUnsteady unsteady_;
    bool stop_ = false;
};

} // namespace kkm
