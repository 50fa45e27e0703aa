/*
 * Writes a register's program image into its flash and CPU, for the 52TR and 52TR-01 (PoWriter52)
 * and for the Q47 (PoWriterQ47), and reads a Q47's flash back into a file. A write reads an image
 * of exact size and checks that the service firmware answers on the port, loading it when it does
 * not. It then writes the flash blocks over the mc_ or mcu_ link, closes that link, pauses, and
 * writes the first kCpuSize bytes through a programmer link opened for that one write. On the
 * 52TR-01 both parts can then be read back and compared, with differences written to Errors.txt.
 * The port is read from the INI file at each use, and the progress window is closed again on each
 * failure path taken after it is shown.
 */
#include "PoWriter.h"

#include "RegisterFlashWriter.h"

#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/PortOpenText.h"
#include "core/port/PortSetting.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace kkm {

namespace {

const QString kVerifyFailed =
    QStringLiteral("Не прошла проверка загруженного в ККМ программного обеспечения!\r\n\r\n"
                   "Необходимо повторить загрузку ПО ККМ.");

// Lets the window handle its events during long loops; a Platform without the hook makes this do
// nothing.
void processEvents(const Platform& p) {
    if (p.processEvents)
        p.processEvents();
}

// Steps shared by both stations: the CPU's 8 KB through a programmer link that lives for this one
// write, its progress on the window's gauge. On failure the link's text is shown.
bool writeCpuProgram(const Platform& platform, LinkProfile programmer, int port,
                     ProgressWindow& progress, const QByteArray& cpu) {
    T52TRProg prog(platform, programmer);
    prog.PortNumber = port;
    prog.OnProgress = [&progress](int min, int max, int pos) {
        progress.OnProgress(min, max, pos);
    };
    progress.setGaugeVisible(true);
    progress.setPosition(0);
    progress.setCaption(QStringLiteral("Запись программы ЦП ..."));
    processEvents(platform);
    // The error text is taken before the link is closed, and the progress window is closed only
    // after the box is shown.
    if (!prog.WriteFlash(cpu, true)) {
        const QString text = prog.ErrorText();
        prog.Close();
        platform.tell(caption::Error, text, MessageIcon::Error);
        progress.setCloseAllowed(true);
        progress.closeWindow();
        return false;
    }
    // The pause runs through the platform clock before success is reported to the caller, who
    // writes or checks nothing more until it returns.
    platform.clock->sleep(PoWriter52::kAfterCpuPauseMs);
    return true;
}

void closeProgress(ProgressWindow& progress) {
    progress.setCloseAllowed(true);
    progress.closeWindow();
}

} // namespace

// One line per differing byte in [from, to), clipped to the shorter array, so bytes missing from a
// short read-back are not listed. Address, file byte and read-back byte are in upper-case hex, for
// example i=2A05h, 3Ch against FFh gives "2A05   3C  FF"; the width of 4 is a minimum, so 12000h
// prints five digits.
QStringList compareImages(const QByteArray& file, const QByteArray& readBack, int from, int to) {
    QStringList lines;
    const int end = std::min<int>(to, std::min(file.size(), readBack.size()));
    for (int i = from; i < end; ++i) {
        const auto a = static_cast<uint8_t>(file[i]);
        const auto b = static_cast<uint8_t>(readBack[i]);
        if (a == b)
            continue;
        lines.append(QStringLiteral("%1   %2  %3")
                         .arg(i, 4, 16, QLatin1Char('0'))
                         .arg(a, 2, 16, QLatin1Char('0'))
                         .arg(b, 2, 16, QLatin1Char('0'))
                         .toUpper());
    }
    return lines;
}

// Existence is checked first so a missing file gets its own message. readWholeFile refuses files
// over kMaxImageFileSize with its reason, and any other size than `size` gives the caller's
// `sizeText`.
bool readRegisterImage(const QString& path, int size, const QString& sizeText, QByteArray* image,
                       QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("Не найден файл ") + QDir::toNativeSeparators(path);
        return false;
    }
    QString why;
    if (!readWholeFile(path, image, &why)) {
        *error = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + why;
        return false;
    }
    if (image->size() != size) {
        *error = sizeText;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

PoWriter52::PoWriter52(PoModel model, const Platform& platform, IniFile& ini, TMicroController& mc,
                       KiaLoader& loader, ProgressWindow& progress)
    : model_(model), platform_(platform), ini_(ini), mc_(mc), loader_(loader), progress_(progress) {
}

// Read from the INI file at each call, 1 when absent or not a number, so a port changed between
// steps is the one used.
int PoWriter52::port() const {
    return ini_.ReadInteger(kCommonSection, kPortKey, 1);
}

// The box is shown before the progress window is closed.
void PoWriter52::fail(const QString& text, MessageIcon icon, const QString& caption) {
    platform_.tell(caption, text, icon);
    closeProgress(progress_);
}

PoWriteOutcome PoWriter52::WritePoKkm(const QString& FileName) {
    QByteArray image;
    QString error;
    if (!readRegisterImage(FileName, RegisterImageLayout::kSize52,
                           QStringLiteral("Файл должен иметь размер 128кБ"), &image, &error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return PoWriteOutcome::Failed;
    }

    // The flash command mode: 52TR by "ВерсияПО" (its commands pass no image for another value, so
    // they end above with the missing file), 52TR-01 always 1.
    const int mode = model_ == PoModel::Tr52
                         ? ini_.ReadInteger(kCommonSection, QStringLiteral("ВерсияПО"), 0)
                         : 1;

    // Is the service firmware running? If not, load it (52TR-01 without the warning).
    mc_.PortNumber = port();
    mc_.BaudRate = 9600;
    const bool running = mc_.Open();
    mc_.Close();
    if (!running) {
        const bool loaded =
            model_ == PoModel::Tr52_01 ? loader_.WriteKiaToCpu(false) : loader_.WriteKiaToCpu();
        if (!loaded)
            return PoWriteOutcome::Failed;
    }

    mc_.PortNumber = port();
    mc_.BaudRate = 9600;
    // Neither result is looked at: a dead link shows at the first block, and so does a port that
    // did not open, its reason beneath.
    mc_.Open();
    // The link is opened at 9600 and then switched to 115200 for the block writes.
    mc_.SetBaud115200();

    progress_.setCloseAllowed(false);
    progress_.setCaption(QStringLiteral("Запись программы ПЗУ ..."));
    progress_.showWindow();
    processEvents(platform_);
    // Two steps per block from kFirstBlock to kLastBlock, one step for each block writeBanks
    // writes, counted by its afterBlock callback.
    progress_.setRange(
        0, 2 * (RegisterImageLayout::kLastBlock - RegisterImageLayout::kFirstBlock + 1));
    progress_.setPosition(0);

    if (!writeBanks(mode, image))
        return PoWriteOutcome::Failed;

    mc_.Close();
    // mc_ is closed before the pause because the programmer link opens the same port next.
    platform_.pause(kFlashToCpuPauseMs);
    const LinkProfile programmer =
        model_ == PoModel::Tr52_01 ? LinkProfile::Programmer52TR01 : LinkProfile::Programmer;
    if (!writeCpuProgram(platform_, programmer, port(), progress_,
                         image.left(RegisterImageLayout::kCpuSize)))
        return PoWriteOutcome::Failed;

    // A 52TR ends here with no message and no check. A 52TR-01 is checked unless CheckLoadKKMSoft
    // is set to zero; it defaults to true.
    if (model_ == PoModel::Tr52) {
        closeProgress(progress_);
        return PoWriteOutcome::Written;
    }
    if (!ini_.ReadBool(kCommonSection, QStringLiteral("CheckLoadKKMSoft"), true)) {
        closeProgress(progress_);
        platform_.tell(caption::Information, QStringLiteral("Запись ПО ККМ завершена"),
                       MessageIcon::Information);
        return PoWriteOutcome::Written;
    }
    return verify(image);
}

bool PoWriter52::writeBanks(int mode, const QByteArray& image) {
    // Bank 6 is paired with image offset 0 and bank 7 with offset 10000h. Each block goes through
    // mc_ with the flash command mode, and the device status comes back through `status`.
    RegisterFlashWriter writer(platform_, kAttempts);
    int position = 0;
    writer.afterBlock = [&] {
        processEvents(platform_);
        progress_.setPosition(++position);
    };
    QString error;
    if (writer.write(
            {{6, 0}, {7, 0x10000}}, image,
            [this, mode](uint8_t bank, int block, const QByteArray& data, int& status) {
                return mc_.WriteFlashBlock(mode, bank, block, data, status);
            },
            error))
        return true;
    // The link is closed before the failure box, and portOpenText adds the reason when the port
    // did not open.
    mc_.Close();
    fail(portOpenText(error, mc_));
    return false;
}

bool PoWriter52::writeReport(const QStringList& lines) {
    // Errors.txt sits in the program folder and is replaced whole, one difference per CR LF line
    // with a final CR LF. A failure to write it is told, but callers still report the check as
    // failed.
    const QString path = QDir(platform_.programFolder).filePath(QStringLiteral("Errors.txt"));
    QString error;
    if (!writeTextFileAtomic(path, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                             &error)) {
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось записать файл ") +
                           QDir::toNativeSeparators(path) + QStringLiteral(": ") + error,
                       MessageIcon::Error);
        return false;
    }
    return true;
}

PoWriteOutcome PoWriter52::verify(const QByteArray& image) {
    progress_.setCaption(QStringLiteral("Проверка записанных данных ..."));
    progress_.setPosition(0);
    processEvents(platform_);
    platform_.pause(kStartPauseMs); // the register's own program starts

    // The flash is read back through a KkmLink with the 52TR-01 bench settings, pointed at the
    // same INI file as this writer.
    KkmLinkSettings settings = KkmLinkSettings::boardBench52TR01();
    settings.iniFileName = ini_.FileName();
    KkmLink kkm(platform_, settings);
    QByteArray flash;
    const bool read = kkm.ReadKkmFlash128k(
        [this](int min, int max, int pos) {
            progress_.setRange(min, max);
            progress_.setPosition(pos);
        },
        flash);
    kkm.CloseKkmPort();
    // The box uses the Error icon under the Information caption, as the check failures below do.
    if (!read) {
        // A port that did not open says why beneath the text.
        fail(portOpenText(
                 QStringLiteral(
                     "Программа не смогла установить связь с ККМ для проверки\r\nзаписанных "
                     "данных!\r\n\r\nВозможно это произошло из-за того, что в ККМ\r\nв результате "
                     "сбоя были записаны неправильные\r\nданные и ККМ не запустилась. Необходимо "
                     "повторить\r\nоперацию записи ПО."),
                 kkm),
             MessageIcon::Error, caption::Information);
        return PoWriteOutcome::Failed;
    }

    // The checked image is what was written; 10000h-11FFFh never reached the register.
    QStringList lines = compareImages(image, flash, 0x2000, 0x10000);
    lines += compareImages(image, flash, 0x12000, 0x20000);
    if (!lines.isEmpty()) {
        writeReport(lines);
        fail(kVerifyFailed, MessageIcon::Error, caption::Information);
        return PoWriteOutcome::VerifyFailed;
    }

    // Only a 52TR-01 gets here, since the 52TR returned before verify, so its programmer profile
    // is used without looking at the model.
    const LinkProfile programmer = LinkProfile::Programmer52TR01;
    T52TRProg prog(platform_, programmer);
    prog.PortNumber = port();
    prog.OnProgress = [this](int min, int max, int pos) { progress_.OnProgress(min, max, pos); };
    progress_.setPosition(0);
    processEvents(platform_);
    QByteArray cpu;
    // As in writeCpuProgram, the text is taken before Close.
    if (!prog.ReadFlash(cpu, true)) {
        const QString text = prog.ErrorText();
        prog.Close();
        fail(text);
        return PoWriteOutcome::Failed;
    }
    prog.Close();
    // The CPU part, 0 to kCpuSize, is checked against what the programmer reads, apart from the
    // flash ranges above.
    lines = compareImages(image, cpu, 0, RegisterImageLayout::kCpuSize);
    if (!lines.isEmpty()) {
        writeReport(lines);
        fail(kVerifyFailed, MessageIcon::Error, caption::Information);
        return PoWriteOutcome::VerifyFailed;
    }
    closeProgress(progress_);
    platform_.tell(caption::Information,
                   QStringLiteral("Запись ПО ККМ завершена.\r\nПроверка записанного ПО выполнена."),
                   MessageIcon::Information);
    return PoWriteOutcome::Verified;
}

// ---------------------------------------------------------------------------------------------

PoWriterQ47::PoWriterQ47(const Platform& platform, IniFile& ini, TMK_Q47& mcu, KiaLoader& loader,
                         ProgressWindow& progress)
    : platform_(platform), ini_(ini), mcu_(mcu), loader_(loader), progress_(progress) {}

int PoWriterQ47::port() const {
    return ini_.ReadInteger(kCommonSection, kPortKey, 1);
}

// The message is built from mcu_ before it is closed, then the window is closed, then the box is
// shown.
void PoWriterQ47::fail(const QString& text) {
    const QString told = portOpenText(text, mcu_);
    mcu_.Close();
    closeProgress(progress_);
    platform_.tell(caption::Error, told, MessageIcon::Error);
}

// The probe opens at 115200; the loader runs only when that open fails, and its result decides.
bool PoWriterQ47::ensureServiceFirmware() {
    mcu_.PortNumber = port();
    mcu_.BaudRate = 115200;
    const bool running = mcu_.Open();
    mcu_.Close();
    return running || loader_.WriteKiaToCpuQ47();
}

// The Open result is not looked at: a link that is not up fails the first erase or read with "Нет
// связи" through fail().
void PoWriterQ47::openWithProgress(const QString& caption, int blocks) {
    mcu_.PortNumber = port();
    mcu_.BaudRate = 115200;
    mcu_.Open();
    progress_.setCloseAllowed(false);
    progress_.setCaption(caption);
    progress_.showWindow();
    progress_.setRange(0, blocks);
    progress_.setPosition(0);
}

bool PoWriterQ47::WritePoToCpu(const QString& FileName) {
    QByteArray image;
    QString error;
    if (!readRegisterImage(FileName, RegisterImageLayout::kSizeQ47,
                           QStringLiteral("Файл должен иметь размер 64 кБ"), &image, &error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    if (!ensureServiceFirmware())
        return false;

    openWithProgress(QStringLiteral("Запись программы ПЗУ ..."), kBlocks);

    // Sectors 0 to 7 are erased before any block is written, and a non-zero status from any of
    // them stops the write.
    for (uint8_t sector = 0; sector < 8; ++sector) {
        uint8_t status = 0;
        if (!mcu_.EraseSector(sector, status)) {
            fail(QStringLiteral("Нет связи"));
            return false;
        }
        if (status != 0) {
            fail(QStringLiteral("Не удалось стереть сектор FLASH-памяти"));
            return false;
        }
    }
    // Block i goes to 2000h + i·kBlockSize from the same offset of the image, so the range below
    // 2000h is left to the programmer write. The 16-bit cast needs every address below 10000h.
    for (int i = 0; i < kBlocks; ++i) {
        const int addr = 0x2000 + RegisterImageLayout::kBlockSize * i;
        bool failed = false;
        if (!mcu_.WriteFlashBlock(static_cast<uint16_t>(addr), 1,
                                  image.mid(addr, RegisterImageLayout::kBlockSize), failed)) {
            fail(QStringLiteral("Нет связи"));
            return false;
        }
        if (failed) {
            fail(QStringLiteral("Не удалось записать сектор FLASH-памяти"));
            return false;
        }
        processEvents(platform_);
        progress_.setPosition(i + 1);
    }
    mcu_.Close();
    platform_.pause(PoWriter52::kFlashToCpuPauseMs);
    if (!writeCpuProgram(platform_, LinkProfile::Programmer, port(), progress_,
                         image.left(RegisterImageLayout::kCpuSize)))
        return false;
    closeProgress(progress_);
    return true;
}

bool PoWriterQ47::ReadFlashToFile(const QString& FileName) {
    if (!ensureServiceFirmware())
        return false;
    openWithProgress(QStringLiteral("Чтение FLASH-памяти ..."), 2048);

    // Two banks of 10000h bytes, filled with FFh and overwritten block by block. 2 × 1024 blocks
    // give the 2048 steps set on the gauge, and a block of any other length than kBlockSize counts
    // as lost link.
    QByteArray image(2 * 0x10000, char(0xFF));
    int position = 0;
    for (uint8_t bank = 0; bank < 2; ++bank) {
        for (int i = 0; i < 1024; ++i) {
            QByteArray block;
            const int addr = RegisterImageLayout::kBlockSize * i;
            if (!mcu_.ReadFlashBlock(static_cast<uint16_t>(addr), bank, block) ||
                block.size() != RegisterImageLayout::kBlockSize) {
                fail(QStringLiteral("Нет связи"));
                return false;
            }
            // Bank 1 lands at 10000h, so the file holds bank 0 and then bank 1.
            image.replace(bank * 0x10000 + addr, RegisterImageLayout::kBlockSize, block);
            processEvents(platform_);
            progress_.setPosition(++position);
        }
    }
    mcu_.Close();
    platform_.pause(PoWriter52::kFlashToCpuPauseMs);
    QString error;
    // The raw bytes are written as they were read, replacing the file whole.
    if (!writeFileAtomic(FileName, image, &error)) {
        closeProgress(progress_);
        platform_.tell(caption::Error,
                       QStringLiteral("Не удалось записать файл ") +
                           QDir::toNativeSeparators(FileName) + QStringLiteral(": ") + error,
                       MessageIcon::Error);
        return false;
    }
    closeProgress(progress_);
    return true;
}

} // namespace kkm
