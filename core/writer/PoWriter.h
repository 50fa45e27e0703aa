#pragma once

#include "core/loader/KiaLoader.h"
#include "core/loader/LoaderWindows.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "core/writer/RegisterImageLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kkm {

class TMicroController;
class TMK_Q47;

// How a write of the register's program ended. The callers keep what the user sees: every
// message has been shown by the writer.
enum class PoWriteOutcome {
    Failed,       // refused file, a write failed, or the read-back could not be made
    Written,      // written; no verification asked for
    Verified,     // written and read back equal
    VerifyFailed, // written, but the read-back differs ("Errors.txt" lists the bytes)
};

// The lines of "Errors.txt" for the bytes that differ in [from, to) of the file image and the
// read-back: the offset in upper-case hex with at least four digits, three spaces, the file's byte,
// two spaces, the register's byte.
QStringList compareImages(const QByteArray& file, const QByteArray& readBack, int from, int to);

// The image file, read once and opened for reading only. False with the user's message.
bool readRegisterImage(const QString& path, int size, const QString& sizeText, QByteArray* image,
                       QString* error);

enum class PoModel { Tr52, Tr52_01 };

// `WritePoKkm` of the test stations of models 52TR and 52TR-01: the external-flash part through the
// code-frame service firmware (loading it first when it does not answer), the CPU's 8 KB through
// the programmer adapter, and for 52TR-01, when "CheckLoadKKMSoft" is set, a read-back of both.
class PoWriter52 {
public:
    PoWriter52(PoModel model, const Platform& platform, IniFile& ini, TMicroController& mc,
               KiaLoader& loader, ProgressWindow& progress);

    PoWriteOutcome WritePoKkm(const QString& FileName);

    static constexpr int kAttempts = 5;
    static constexpr int kRetryPauseMs = 500;
    static constexpr int kFlashToCpuPauseMs = 1000;
    static constexpr int kAfterCpuPauseMs = 200;
    static constexpr int kStartPauseMs = 10000;

private:
    // Banks 6 and 7 through the suite's register-flash writer; false (told) on a failure.
    bool writeBanks(int mode, const QByteArray& image);
    PoWriteOutcome verify(const QByteArray& image);
    bool writeReport(const QStringList& lines);
    void fail(const QString& text, MessageIcon icon = MessageIcon::Error,
              const QString& caption = caption::Error);
    int port() const;

    PoModel model_;
    const Platform& platform_;
    IniFile& ini_;
    TMicroController& mc_;
    KiaLoader& loader_;
    ProgressWindow& progress_;
};

// `WritePoToCpu` and `ReadFlashToFile` of the Q47 test station.
class PoWriterQ47 {
public:
    PoWriterQ47(const Platform& platform, IniFile& ini, TMK_Q47& mcu, KiaLoader& loader,
                ProgressWindow& progress);

    // The ".010" image of 65536 bytes: the CPU's 8 KB and external-flash bank 1 from 2000h.
    bool WritePoToCpu(const QString& FileName);
    // Both external-flash banks into a 131072-byte file (bank 0, then bank 1).
    bool ReadFlashToFile(const QString& FileName);

    static constexpr int kBlocks = 896;

private:
    bool ensureServiceFirmware();
    // Opens the link at the service firmware's speed and shows the progress of `blocks` steps. A
    // port that did not open shows at the first exchange, whose failure `fail` tells.
    void openWithProgress(const QString& caption, int blocks);
    // Closes the link and the progress and tells `text`, with the port's reason beneath it when
    // the link's open did not get the port.
    void fail(const QString& text);
    int port() const;

    const Platform& platform_;
    IniFile& ini_;
    TMK_Q47& mcu_;
    KiaLoader& loader_;
    ProgressWindow& progress_;
};

} // namespace kkm
