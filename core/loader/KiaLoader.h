#pragma once

#include "LoaderWindows.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/LinkPort.h"
#include "core/port/PortSetting.h"
#include "core/text/IniFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// The programs that load the service firmware into the register's CPU.
enum class KiaProgram { BoardBench52TR_01, BoardBench52TR, BoardBenchQ47 };

// Texts and behaviour of the warning dialog TCPUInfoForm in one program.
struct CpuInfoProfile {
    QString label1;
    QString label2; // bold; empty when the program has none
    QString label3; // empty when the program has none
    QString notShowCaption;
    bool notShowFromIni; // the check box starts from "Предупреждение" (else unticked)
    bool focusOk;        // the focus goes to the "Да" button when the dialog opens
};

struct KiaLoaderProfile {
    KiaProgram program;
    QString imageFile;     // in the program folder
    bool probeFirst;       // the loader first asks whether the service firmware already runs
    bool exactSize;        // an image that is not 8192 bytes is refused; else padded with FFh
    bool warningOnRequest; // the warning only when the caller asks for it (else always)
    LinkProfile programmer;
    CpuInfoProfile warning;
};

const KiaLoaderProfile& kiaLoaderProfile(KiaProgram program);

// The INI entries the loader uses: section "Общие", "Порт" and "Предупреждение".
namespace kia_ini {
inline const QString& Section = kCommonSection;
inline const QString& Port = kPortKey;
inline const QString Warning = QStringLiteral("Предупреждение");
// True when the warning is not to be shown (default False).
bool warningSuppressed(const IniFile& ini);
bool storeWarningSuppressed(IniFile& ini, bool suppressed);
} // namespace kia_ini

// The probe of the 52TR builds: the program's code-frame link set to the port, opened and closed
// again; True when it opened, i.e. the service firmware answers.
std::function<bool(int port)> codeFrameProbe(TMicroController& link);

// The service-firmware image as the loader takes it from disk.
struct KiaImage {
    bool ok = false;
    QByteArray bytes; // 8192 bytes when ok
    QString error;    // the message for the user when not ok
};
// Reads the image once, opened for reading only. With exactSize a file of any other size is
// refused; otherwise the first 8192 bytes of the file are taken and a shorter file is padded with
// FFh.
KiaImage readKiaImage(const QString& folder, const QString& fileName, bool exactSize);

// The loader of the service firmware (`WriteKiaToCpu`, `WriteKiaToCpuQ47`): it programs the
// 8192-byte service firmware into the CPU through the programmer adapter, after an optional
// warning, with the progress window shown while the adapter works. Its failures are told through
// the platform's prompter.
class KiaLoader {
public:
    KiaLoader(const KiaLoaderProfile& profile, const Platform& platform, IniFile& ini,
              WarningDialog& warning, ProgressWindow& progress);

    // Whether the service firmware answers on COM<port> (the program's code-frame link opened and
    // closed again). Used by the programs whose profile has probeFirst.
    std::function<bool(int port)> ServiceRunning;

    // BoardBench52TR_01: the warning only when AskWarning is True.
    bool WriteKiaToCpu(bool AskWarning);
    // BoardBench52TR: the warning always offered.
    bool WriteKiaToCpu() { return run(true); }
    // BoardBenchQ47: no probe, no size test, the warning always offered.
    bool WriteKiaToCpuQ47() { return run(true); }

    const KiaLoaderProfile& profile() const { return profile_; }

    static constexpr int kImageSize = 8192;
    static constexpr int kPauseMs = 2000;

private:
    bool run(bool askWarning);

    const KiaLoaderProfile& profile_;
    const Platform& platform_;
    IniFile& ini_;
    WarningDialog& warning_;
    ProgressWindow& progress_;
};

} // namespace kkm
