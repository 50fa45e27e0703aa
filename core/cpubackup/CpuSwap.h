#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/port/Platform.h"
#include "core/prog/MKProgClassUnit.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// One command's swap of the register's CPU program, in the order every command keeps: the service
// firmware file read and checked (nothing else touched yet), the command's own questions, the
// pending restores settled, the register's program kept and the service firmware loaded; once it
// runs, the register's network number noted; then the command's work; then the program written
// back and a settling pause. Which ways out of the work
// write the program back is the command's to say: it calls writeBack() on those.
//
// The swap owns the command's programmer link: every step goes through programmer(), which sets
// the link's port from the command's setting as it stands at that step.
class CpuSwap {
public:
    struct Settings {
        LinkProfile profile = LinkProfile::Programmer;
        // The port of the programmer adapter, read again at each step.
        std::function<int()> port = [] { return 1; };
        // The pause after a successful write-back, while the register's program starts.
        int restoreSettleMs = 0;
    };

    // The service firmware file: `name` in `folder`; `exact` when it must have the CPU's 8 KB.
    struct Firmware {
        QString folder;
        QString name;
        bool exact = true;
    };

    // What the command does between the steps of start().
    struct Hooks {
        // After the file check, before the pending restores are settled: the command's own
        // questions and notes. False ends the command (already told).
        std::function<bool()> confirmed;
        // Passed to CpuBackupGuard::settlePending.
        std::function<void(bool)> restoring;
        // After the settling, before the CPU is read: false with the text to tell ends the
        // command.
        std::function<bool(QString& error)> beforeSwap;
        // Passed to CpuBackupGuard::swapIn: once the program is safe, before the service firmware
        // goes into the CPU.
        std::function<void()> loading;
    };

    enum class Start {
        Swapped,    // the service firmware runs in the CPU, the program kept
        Stopped,    // a question or a pending restore ended the command (already told)
        FileFailed, // the service firmware file is missing or bad: nothing touched
        SwapFailed, // the probe or the swap failed (the text says whether the CPU was touched)
    };

    CpuSwap(const Platform& platform, CpuBackupGuard& guard, Settings settings);
    CpuSwap(const CpuSwap&) = delete;
    CpuSwap& operator=(const CpuSwap&) = delete;

    // The command's programmer link, its port set.
    T52TRProg& programmer();

    // The whole start of the swap, `error` for FileFailed and SwapFailed.
    Start start(const Firmware& file, QString& error, const Hooks& hooks = {});

    // The steps of start() one by one. settle() alone serves a command that swaps nothing.
    bool readFirmware(const Firmware& file, QString& error);
    bool settle(const std::function<void(bool)>& restoring = {}, bool swapping = false);
    // The firmware last read by readFirmware() into the CPU, the program kept.
    bool swapIn(QString& error, const std::function<void()>& loading = {});

    // Once the service firmware the swap loaded runs (after the command's wait for it): the
    // register's network number read and given to the guard (CpuBackupGuard::identified).
    void identify();

    // The kept program back into the CPU (CpuBackupGuard::writeBack), then the settling pause.
    bool writeBack(QString& error, bool keepFile = false);

private:
    const Platform& platform_;
    CpuBackupGuard& guard_;
    Settings settings_;
    T52TRProg prog_;
    // The register's network number through the service firmware, for the guard's model on the
    // command's port (none for a model that keeps no number).
    CpuBackupGuard::NetworkReader readNetwork_;
    QByteArray firmware_;
};

} // namespace kkm
