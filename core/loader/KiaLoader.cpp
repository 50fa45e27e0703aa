/*
 * Loads the service firmware image into the register's CPU for one of three bench programs.
 * kiaLoaderProfile picks a static profile that fixes the image file, whether a running service
 * firmware is probed first, whether the image size must be exact, and the warning texts.
 * KiaLoader::run reads the port from the INI file and, where the profile asks, probes it through
 * the ServiceRunning callback. It then reads and pads the image, asks for confirmation unless the
 * INI file suppresses it, and registers the image with the CPU backup guard. Finally it writes the
 * image through a T52TRProg while a ProgressShown guard keeps the progress window open; every
 * failure is told through the platform and gives False.
 */
#include "KiaLoader.h"

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace kkm {

namespace {

// Shared as label1 by both 52TR profiles; they differ only in the check box caption and whether
// the box starts from the INI file.
const QString kWarning52 = QStringLiteral(
    "Внимание !!!\r\n\r\nСейчас будет выполнена загрузка в процессор \r\nККМ сервисной прошивки "
    "КИА. При необходимости, для \r\nпоследующего восстановления  ПО ККМ в процессоре, "
    "\r\nнеобходимо пользоваться командой \"Сервис - Загрузка \r\nПО ККМ\".\r\n\r\nПродолжить "
    "выполнение операции?");

// The Q47 profile splits its warning into this plain label, the bold label below and a separate
// question.
const QString kWarningQ47 = QStringLiteral(
    "Сейчас будет выполнена загрузка в процессор ККМ \r\nсервисной прошивки КИА. При "
    "необходимости, для \r\nпоследующего восстановления  ПО ККМ в процессоре, \r\nнеобходимо "
    "пользоваться командой \"Сервис - Загрузка \r\nПО ККМ\".");

const QString kWarningQ47Bold =
    QStringLiteral("Внимание !!! На время тестирования термо-головка \r\nпечатающего узла должна "
                   "быть отключена от \r\nблока управления ККМ.");

// RAII: the progress window is closed (and may be closed again) on every way out of a load.
class ProgressShown {
public:
    // Closing is forbidden before the window is shown, so the user cannot dismiss it while the
    // programmer works; the position is reset so a gauge left by an earlier load does not show.
    explicit ProgressShown(ProgressWindow& w) : w_(w) {
        w_.setCloseAllowed(false);
        w_.setPosition(0);
        w_.showWindow();
    }
    ~ProgressShown() { hide(); }
    // The shown_ flag makes a second call a no-op, so an explicit hide followed by the destructor
    // closes the window once. Closing is allowed again first because the window refuses to close
    // while CloseAllowed is False.
    void hide() {
        if (shown_) {
            shown_ = false;
            w_.setCloseAllowed(true);
            w_.closeWindow();
        }
    }

private:
    ProgressWindow& w_;
    bool shown_ = true;
};

} // namespace

// Function-local statics are built on the first call and live to program exit, which lets
// KiaLoader keep the returned reference as profile_.
const KiaLoaderProfile& kiaLoaderProfile(KiaProgram program) {
    static const KiaLoaderProfile tr01{
        .program = KiaProgram::BoardBench52TR_01,
        .imageFile = QStringLiteral("kia52tr_01.052"),
        .probeFirst = true,
        .exactSize = true,
        .warningOnRequest = true,
        .programmer = LinkProfile::Programmer52TR01,
        .warning = {.label1 = kWarning52,
                    .label2 = {},
                    .label3 = {},
                    .notShowCaption = QStringLiteral("Больше не предупреждать"),
                    .notShowFromIni = true,
                    .focusOk = false},
    };
    static const KiaLoaderProfile tr{
        .program = KiaProgram::BoardBench52TR,
        .imageFile = QStringLiteral("kia52tr.052"),
        .probeFirst = true,
        .exactSize = true,
        .warningOnRequest = false,
        .programmer = LinkProfile::Programmer,
        .warning = {.label1 = kWarning52,
                    .label2 = {},
                    .label3 = {},
                    .notShowCaption = QStringLiteral("Больше не показывать"),
                    .notShowFromIni = false,
                    .focusOk = false},
    };
    static const KiaLoaderProfile q47{
        .program = KiaProgram::BoardBenchQ47,
        .imageFile = QStringLiteral("kia_velq47.052"),
        .probeFirst = false,
        .exactSize = false,
        .warningOnRequest = false,
        .programmer = LinkProfile::Programmer,
        .warning = {.label1 = kWarningQ47,
                    .label2 = kWarningQ47Bold,
                    .label3 = QStringLiteral("Продолжить выполнение операции?"),
                    .notShowCaption = QStringLiteral("Больше не показывать"),
                    .notShowFromIni = false,
                    .focusOk = true},
    };
    switch (program) {
    case KiaProgram::BoardBench52TR_01:
        return tr01;
    case KiaProgram::BoardBench52TR:
        return tr;
    case KiaProgram::BoardBenchQ47:
        return q47;
    }
    // Reached only for a value outside the enum; it falls back to the 52TR profile.
    return tr;
}

namespace kia_ini {

// A missing key reads as False, so the warning is shown until the dialog stores otherwise.
bool warningSuppressed(const IniFile& ini) {
    return ini.ReadBool(Section, Warning, false);
}

bool storeWarningSuppressed(IniFile& ini, bool suppressed) {
    return ini.WriteBool(Section, Warning, suppressed);
}

} // namespace kia_ini

// The lambda holds the link by reference, so the link must outlive the returned function. The port
// number it sets stays on the link after the probe. Close runs whatever Open returned, and only
// Open's result is the answer.
std::function<bool(int)> codeFrameProbe(TMicroController& link) {
    return [&link](int port) {
        link.PortNumber = port;
        const bool running = link.Open();
        link.Close();
        return running;
    };
}

KiaImage readKiaImage(const QString& folder, const QString& fileName, bool exactSize) {
    KiaImage out;
    const QString path = QDir(folder).filePath(fileName);
    const QFileInfo info(path);
    if (!info.exists()) {
        out.error = QStringLiteral("Не найден файл %1").arg(fileName);
        return out;
    }
    // One byte more than the image shows a file that is too long.
    QByteArray bytes;
    QString reason;
    // Example: with exactSize at most 8193 bytes are read; a file of 9000 bytes yields 8193 and is
    // refused below. Without exactSize at most 8192 are read, so a longer file is cut to its first
    // 8192 bytes.
    if (!readFileStart(path, KiaLoader::kImageSize + (exactSize ? 1 : 0), &bytes, &reason)) {
        out.error = QStringLiteral("Не удалось прочитать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), reason);
        return out;
    }
    // A shorter file is refused too, so a 52TR image is never padded.
    if (exactSize && bytes.size() != KiaLoader::kImageSize) {
        out.error = QStringLiteral("Файл %1 должен иметь размер 8кБ").arg(fileName);
        return out;
    }
    out.bytes = bytes;
    // Example: a 5000-byte Q47 image gets 3192 bytes of FFh appended. A full 8192-byte read
    // appends nothing.
    out.bytes.append(QByteArray(KiaLoader::kImageSize - bytes.size(), char(0xFF)));
    out.ok = true;
    return out;
}

KiaLoader::KiaLoader(const KiaLoaderProfile& profile, const Platform& platform, IniFile& ini,
                     WarningDialog& warning, ProgressWindow& progress)
    : profile_(profile), platform_(platform), ini_(ini), warning_(warning), progress_(progress) {}

bool KiaLoader::WriteKiaToCpu(bool AskWarning) {
    // Only the 52TR_01 profile sets warningOnRequest. The other profiles reach run through the
    // overloads that pass True.
    return run(profile_.warningOnRequest ? AskWarning : true);
}

bool KiaLoader::run(bool askWarning) {
    // Port 1 is used when the INI file has no port entry.
    const int port = ini_.ReadInteger(kia_ini::Section, kia_ini::Port, 1);
    // An unset ServiceRunning skips the probe instead of throwing bad_function_call. A firmware
    // that already answers ends the load with False and nothing written.
    if (profile_.probeFirst && ServiceRunning && ServiceRunning(port)) {
        platform_.tell(caption::Information, QStringLiteral("Прошивка КИА уже в процессоре!"),
                       MessageIcon::Information);
        return false;
    }

    const KiaImage image =
        readKiaImage(platform_.programFolder, profile_.imageFile, profile_.exactSize);
    if (!image.ok) {
        platform_.tell(caption::Error, image.error, MessageIcon::Error);
        return false;
    }

    // The stored suppression wins over askWarning. The dialog is shown only when both allow it,
    // and a "no" answer ends the load before anything is noted or written.
    if (askWarning && !kia_ini::warningSuppressed(ini_) && !warning_.confirm())
        return false;
    // Known to the CPU backup guard from here on, wherever the program runs: a CPU left with
    // pages of it is never taken for another register's program.
    QString noted;
    // On failure, noted carries the message that is shown to the user.
    if (!CpuBackupGuard::noteServiceFirmware(platform_, image.bytes, noted)) {
        platform_.tell(caption::Error, noted, MessageIcon::Error);
        return false;
    }

    // From here on, every return closes the progress window through the guard's destructor.
    ProgressShown shown(progress_);
    T52TRProg prog(platform_, profile_.programmer);
    // The lambda captures this, which is safe here because prog is local to run and cannot outlive
    // the loader.
    prog.OnProgress = [this](int mn, int mx, int pos) { progress_.OnProgress(mn, mx, pos); };
    // Read with the same key and default as the probe port above.
    prog.PortNumber = ini_.ReadInteger(kia_ini::Section, kia_ini::Port, 1);
    // Pending events are processed so that the window and its new caption paint before the
    // blocking write starts.
    platform_.processEvents();
    progress_.setCaption(QStringLiteral("Загрузка сервисного ПО ..."));
    progress_.setPosition(0);
    platform_.processEvents();

    // The 2000 ms pause runs before the write and again after a successful one.
    platform_.pause(kPauseMs);
    if (prog.WriteFlash(image.bytes, true)) {
        platform_.pause(kPauseMs);
        return true;
    }
    // The error text is taken before Close. The window is hidden before the message box appears,
    // so the guard's destructor then does nothing.
    const QString text = prog.ErrorText();
    prog.Close();
    shown.hide();
    platform_.tell(caption::Error, text, MessageIcon::Error);
    return false;
}

} // namespace kkm
