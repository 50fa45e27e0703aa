#include "DeskCommands.h"

#include "core/writer/RegisterFlashWriter.h"

#include "BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/PortOpenText.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/TextFile.h"

#include <QFileInfo>

namespace kkm {

namespace {

const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");
const QString kQuestion = QStringLiteral("Подтверждение");
const QString kNotFound = QStringLiteral("Не найден файл ");
const QString kReadDone = QStringLiteral("Чтение успешно завершено");
const QString kCompareDone = QStringLiteral("Сравнение завершено");
const QString kEqual = QStringLiteral("Данные сравнились");
const QString kDifferent = QStringLiteral("Данные не сравнились!");
const QString kNoKkm = QStringLiteral("Нет связи с ККМ");
const QString kNoKia = QStringLiteral("Нет связи с сервисной прошивкой КИА");
const QString kLoadService = QStringLiteral("Загрузка сервисного ПО ...");
const QString kNoBfp = QStringLiteral("Нет связи с БФП");
const QString kNoService = QStringLiteral("Нет связи с сервисным ПО");
const QString kSaveCaption = QStringLiteral("Сохранить как ...");

constexpr int kFlashBlock64 = 64;
constexpr int kBankBlocks64 = 1024;

QString fileWriteError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл ") + path + QStringLiteral("\r\n") + reason;
}
QString fileReadError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral("\r\n") + reason;
}

} // namespace

DeskCommands::DeskCommands(const DeskProfile& profile, const Platform& platform, IniFile& ini,
                           ComparisonReport& report, QObject* parent)
    : QObject(parent), profile_(profile), platform_(platform),
      settings_(profile, ini, platform.programFolder), report_(report),
      prog_(platform, LinkProfile::Programmer),
      backup_(platform,
              {desk_files::Backup,
               profile.keepsCpuBackup,
               QStringLiteral("командой \"") + profile.restoreCaption + QStringLiteral("\""),
               profile.model == DeskModel::Q47       ? QStringLiteral("Q47")
               : profile.model == DeskModel::Tr52_01 ? QStringLiteral("52TR-01")
                                                     : QStringLiteral("52TR"),
               {}}) {
    prog_.PortNumber = 1;
    prog_.BaudRate = 115200;
    prog_.OnProgress = [this](int min, int max, int pos) { MKProgOnProgress(min, max, pos); };
}

DeskCommands::~DeskCommands() = default;

template <typename F> bool DeskCommands::guarded(F&& work) {
    bool result = false;
    guard_.run([&] { result = work(); });
    return result;
}

bool DeskCommands::ReadCPU() {
    return guarded([this] { return readCpu(); });
}
bool DeskCommands::CompCPU() {
    return guarded([this] { return compCpu(); });
}
bool DeskCommands::ReadROM() {
    return guarded([this] { return readRom(); });
}
bool DeskCommands::CompROM() {
    return guarded([this] { return compRom(); });
}
bool DeskCommands::Restore() {
    return guarded([this] { return restore(); });
}
bool DeskCommands::CompBFP() {
    return guarded([this] { return compBfp(); });
}
bool DeskCommands::ClearEM() {
    return guarded([this] { return profile_.journalErase && clearEm(); });
}

// --- indicators ---------------------------------------------------------------------------------

void DeskCommands::changed() {
    emit indicatorsChanged();
}

void DeskCommands::processEvents() {
    platform_.processEvents();
}

void DeskCommands::pause(int ms) {
    // Long pauses (up to seven seconds while the block opens) keep the window painting.
    platform_.pause(ms);
}

void DeskCommands::beginStep(const QString& text) {
    ind_.statColor = StatColor::Black;
    ind_.gaugePos = 0;
    ind_.gaugeVisible = true;
    ind_.statVisible = true;
    ind_.statText = text;
    changed();
    processEvents();
}

void DeskCommands::setStep(const QString& text) {
    ind_.statText = text;
    changed();
    processEvents();
}

void DeskCommands::setGauge(int min, int max, int pos) {
    ind_.gaugeMin = min;
    ind_.gaugeMax = max;
    ind_.gaugePos = pos;
    changed();
}

void DeskCommands::advanceGauge() {
    ++ind_.gaugePos;
    changed();
}

void DeskCommands::hideGauge() {
    ind_.gaugeVisible = false;
    changed();
}

void DeskCommands::hideBoth() {
    ind_.gaugeVisible = false;
    ind_.statVisible = false;
    changed();
}

void DeskCommands::showResult(const QString& text, StatColor color) {
    ind_.statText = text;
    ind_.statColor = color;
    ind_.statVisible = true;
    changed();
}

void DeskCommands::error(const QString& text) {
    platform_.prompter->tell(kError, text, MessageIcon::Error);
}

void DeskCommands::info(const QString& text) {
    platform_.prompter->tell(kInfo, text, MessageIcon::Information);
}

bool DeskCommands::fail(const QString& text) {
    hideBoth();
    error(text);
    return false;
}

void DeskCommands::showVerdict(bool different) {
    showResult(different ? kDifferent : kEqual, different ? StatColor::Red : StatColor::Green);
}

void DeskCommands::MKProgOnProgress(int Min, int Max, int Position) {
    ind_.gaugeMin = Min;
    ind_.gaugeMax = Max;
    ind_.gaugePos = Position;
    changed();
    processEvents();
}

QString DeskCommands::fillStatusText(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("Нет связи с МС ЭЖ. Линия SCL не в \"1\".");
    case 2:
        return QStringLiteral("Нет связи с МС ЭЖ. Не удалось освободить (установить в \"0\") линию "
                              "SDA");
    case 3:
        return QStringLiteral("Нет связи с МС ЭЖ. Не удалось записать данные - микросхема не "
                              "отвечает");
    case 4:
        return QStringLiteral("Нет связи с МС ЭЖ. Записанные данные не сравнились");
    default:
        return QStringLiteral("Нет связи с МС ЭЖ. Неизвестный код ошибки %1").arg(status);
    }
}

QString DeskCommands::noProgramNote(const DeskProfile& profile) {
    return QStringLiteral("\r\n\r\nПрограммное обеспечение ККМ записано не полностью: в ККМ нет "
                          "работоспособной программы.\r\nПовторите команду \"") +
           profile.restoreCaption + QStringLiteral("\".");
}

// --- files --------------------------------------------------------------------------------------

bool DeskCommands::loadFile(const QString& path, const QString& missingText, QByteArray& bytes,
                            QString& err) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        err = missingText;
        return false;
    }
    QString reason;
    if (!readWholeFile(path, &bytes, &reason)) {
        err = fileReadError(path, reason);
        return false;
    }
    return true;
}

bool DeskCommands::loadServiceFirmware(QByteArray& kia) {
    QString err;
    const QFileInfo file(settings_.inProgramDir(profile_.codeFrameFirmware));
    if (CpuBackupGuard::readServiceFirmware(file.absolutePath(), file.fileName(), true, kia, err))
        return true;
    error(err);
    return false;
}

bool DeskCommands::writeBackBackup(const QString& step, bool keepFile) {
    prog_.PortNumber = settings_.port();
    beginStep(step);
    QString err;
    if (!backup_.writeBack(prog_, err, keepFile))
        return fail(err);
    return true;
}

bool DeskCommands::settlePending() {
    prog_.PortNumber = settings_.port();
    return backup_.settlePending(prog_, [this](bool restoring) {
        if (restoring)
            beginStep(profile_.bfpRestoreStep);
        else
            hideBoth();
    });
}

// --- the commands' common ends -------------------------------------------------------------------

bool DeskCommands::readCpuProgram(const QString& step, QByteArray& cpu) {
    prog_.PortNumber = settings_.port();
    beginStep(step);
    if (!prog_.ReadFlash(cpu, true))
        return fail(prog_.ErrorText());
    return true;
}

bool DeskCommands::finishRead(const QString& path, const QByteArray& bytes,
                              const QString& doneText) {
    QString reason;
    if (!writeFileAtomic(path, bytes, &reason))
        return fail(fileWriteError(path, reason));
    pause(200);
    hideGauge();
    showResult(doneText, StatColor::Black);
    info(kReadDone);
    return true;
}

void DeskCommands::finishCompare(const CompareResult& result) {
    report_.replace(result.lines);
    showVerdict(result.different);
    pause(200);
    hideGauge();
    info(kCompareDone);
}

// --- CPU program --------------------------------------------------------------------------------

bool DeskCommands::readCpu() {
    if (!settlePending())
        return false;
    const QString path =
        platform_.prompter->saveFileName(kSaveCaption, settings_.programDir(), QString());
    if (path.isEmpty())
        return false;
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuReadStep, cpu))
        return false;
    // A service firmware, an erased CPU or a mix of pages saved as if it were the program.
    const QString warning =
        CpuBackupGuard::contentWarning(CpuBackupGuard::classify(cpu, platform_));
    if (!warning.isEmpty())
        platform_.prompter->tell(QStringLiteral("Предупреждение"), warning, MessageIcon::Warning);
    return finishRead(path, cpu, QStringLiteral("Чтение ПО процессора СП завершено"));
}

bool DeskCommands::compCpu() {
    if (!settlePending())
        return false;
    const QString ref = settings_.cpuReference();
    QByteArray reference;
    QString err;
    if (!loadFile(ref, kNotFound + ref, reference, err)) {
        error(err);
        return false;
    }
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuCompareStep, cpu))
        return false;
    finishCompare(compareCpuProgram(profile_, ref, reference, cpu));
    return true;
}

// --- external flash -----------------------------------------------------------------------------

bool DeskCommands::readFlashQ47(QByteArray& image) {
    TMK_Q47 mcu(platform_, LinkProfile::McuQ47Service);
    mcu.PortNumber = settings_.port();
    mcu.BaudRate = 115200;
    if (!mcu.Open()) {
        mcu.Close();
        return false;
    }
    // Bank 1 first, then bank 0.
    for (int b = 0; b < 2; ++b) {
        const uint8_t bank = b == 0 ? 1 : 0;
        for (int i = 0; i < kBankBlocks64; ++i) {
            QByteArray block;
            bool ok = false;
            for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
                ok = mcu.ReadFlashBlock(static_cast<uint16_t>(kFlashBlock64 * i), bank, block);
                if (!ok)
                    pause(500);
            }
            if (!ok) {
                mcu.Close();
                return false;
            }
            image.replace(b * 0x10000 + kFlashBlock64 * i, kFlashBlock64, block);
            advanceGauge();
            processEvents();
        }
    }
    mcu.Close();
    return true;
}

bool DeskCommands::readFlash52(QByteArray& image) {
    KkmLink link(platform_, KkmLinkSettings::firmwareDesk52TR());
    if (!link.OpenKkmPort(settings_.port())) {
        link.CloseKkmPort();
        return false;
    }
    for (int b = 0; b < 2; ++b) {
        const uint8_t bank = b == 0 ? 6 : 7;
        for (int i = 0; i < KkmLink::kBankBlocks; ++i) {
            uint8_t data[KkmLink::kBlockSize];
            if (!link.ReadKkmBlock32(static_cast<uint16_t>(KkmLink::kBlockSize * i), bank, data)) {
                link.CloseKkmPort();
                return false;
            }
            image.replace(b * 0x10000 + KkmLink::kBlockSize * i, KkmLink::kBlockSize,
                          reinterpret_cast<const char*>(data), KkmLink::kBlockSize);
            advanceGauge();
            processEvents();
        }
    }
    link.CloseKkmPort();
    return true;
}

bool DeskCommands::readFlash(QByteArray& image) {
    image = QByteArray(kFlashSize, char(0xFF));
    setGauge(0, profile_.romGaugeMax, 0);
    const bool ok = profile_.isQ47() ? readFlashQ47(image) : readFlash52(image);
    // Q47: the service firmware is in the CPU in place of the register's program.
    if (!ok)
        return fail(profile_.romLinkFailure +
                    (profile_.isQ47() ? backup_.noProgramNote() : QString()));
    if (profile_.isQ47()) {
        pause(250);
        QString err;
        if (!Restore_kia_velq47(err))
            return fail(err);
    }
    return true;
}

bool DeskCommands::readRom() {
    if (!settlePending())
        return false;
    const QString path =
        platform_.prompter->saveFileName(kSaveCaption, settings_.programDir(), QString());
    if (path.isEmpty())
        return false;
    if (profile_.isQ47()) {
        QString err;
        if (!Write_kia_velq47(err))
            return fail(err);
    }
    beginStep(profile_.romReadStep);
    QByteArray image;
    return readFlash(image) && finishRead(path, image, QStringLiteral("Чтение ПО СП завершено"));
}

bool DeskCommands::compRom() {
    if (!settlePending())
        return false;
    const QString ref = settings_.romReference();
    QByteArray reference;
    QString err;
    if (!loadFile(ref, kNotFound + ref, reference, err)) {
        error(err);
        return false;
    }
    if (profile_.isQ47() && !Write_kia_velq47(err))
        return fail(err);
    beginStep(profile_.romCompareStep);
    QByteArray flash;
    if (!readFlash(flash))
        return false;
    finishCompare(compareFlashProgram(profile_, ref, reference, flash));
    return true;
}

bool DeskCommands::writeFlashBlocks(TMicroController& mc, const QByteArray& image, QString& err) {
    QList<RegisterFlashWriter::Bank> banks;
    if (profile_.isQ47()) {
        banks.push_back({1, 0});
        if (image.size() == kFlashSize)
            banks.push_back({0, 0x10000});
    } else {
        banks = {{6, 0}, {7, 0x10000}};
    }
    const int mode = settings_.writeMode();
    RegisterFlashWriter writer(platform_, profile_.writeAttempts);
    writer.afterBlock = [this] {
        processEvents();
        advanceGauge();
    };
    return writer.write(
        banks, image,
        [&](uint8_t bank, int block, const QByteArray& data, int& status) {
            return profile_.isQ47()
                       ? mc.WriteFlashBlockEx(
                             bank, static_cast<uint16_t>(block * RegisterFlashWriter::kBlockSize),
                             data, status)
                       : mc.WriteFlashBlock(mode, bank, block, data, status);
        },
        err);
}

bool DeskCommands::restore() {
    const QString path =
        platform_.prompter->openFileName(QString(), settings_.programDir(), profile_.imageFilter);
    if (path.isEmpty())
        return false;
    QString err;
    QByteArray image;
    if (!loadFile(path, kNotFound + path, image, err)) {
        error(err);
        return false;
    }
    const bool sizeOk = image.size() == kFlashSize || (profile_.isQ47() && image.size() == 0x10000);
    if (!sizeOk) {
        error(profile_.imageSizeText);
        return false;
    }
    QByteArray kia;
    if (!loadServiceFirmware(kia))
        return false;

    // A block write mode the service firmware does not know would be refused only after the
    // service firmware has replaced the register's program: the setting is checked first.
    const int mode = settings_.writeMode();
    if (mode != 0 && mode != 1) {
        error(QStringLiteral("В настройках выбрана неизвестная версия ПО ККМ (Version = %1).\r\n"
                             "Выберите версию в окне \"Настройка\".")
                  .arg(mode));
        return false;
    }

    const QString note = noProgramNote(profile_);
    if (!CpuBackupGuard::noteServiceFirmware(platform_, kia, err)) {
        error(err);
        return false;
    }
    prog_.PortNumber = settings_.port();
    beginStep(profile_.writeKiaStep);
    // A write that failed before the chip erase left the CPU as it was.
    if (!prog_.WriteFlash(kia, true))
        return fail(prog_.ErrorText() + (prog_.FlashTouched() ? note : QString()));
    pause(2000);

    TMicroController mc(platform_, profile_.mkProgram);
    mc.PortNumber = settings_.port();
    if (!mc.Open()) {
        mc.Close();
        return fail(kNoKkm + note);
    }
    mc.SetBaud115200();
    // From the first block the flash holds part of the new program: the writer ends every
    // pending restore of the suite, and the way back is this command.
    setStep(profile_.writeRomStep);
    setGauge(0, profile_.isQ47() && image.size() == 0x10000 ? 896 : 1792, 0);
    if (!writeFlashBlocks(mc, image, err)) {
        mc.Close();
        return fail(err + note);
    }
    mc.Close();
    pause(1000);

    prog_.PortNumber = settings_.port();
    beginStep(profile_.writeCpuStep);
    if (!prog_.WriteFlash(image.left(kCpuSize), true))
        return fail(prog_.ErrorText() + note);
    pause(200);
    showResult(QStringLiteral("Запись программного обеспечения завершена"), StatColor::Green);
    hideGauge();
    return true;
}

// --- Q47 backup swap and journal erase ----------------------------------------------------------

bool DeskCommands::Write_kia_velq47(QString& err) {
    QByteArray fw;
    const QFileInfo file(settings_.inProgramDir(profile_.q47Firmware));
    if (!CpuBackupGuard::readServiceFirmware(file.absolutePath(), file.fileName(), false, fw, err))
        return false;
    prog_.PortNumber = settings_.port();
    beginStep(QStringLiteral("Чтение ПО процессора СП ..."));
    if (!backup_.swapIn(prog_, fw, err, [this] {
            ind_.gaugePos = 0;
            setStep(kLoadService);
        }))
        return false;
    pause(3000);
    return true;
}

bool DeskCommands::Restore_kia_velq47(QString& err) {
    prog_.PortNumber = settings_.port();
    beginStep(QStringLiteral("Восстановление ПО процессора СП ..."));
    return backup_.writeBack(prog_, err);
}

bool DeskCommands::clearEm() {
    if (!settlePending())
        return false;
    if (!platform_.prompter->ask(kQuestion, QStringLiteral("Стереть микросхему ЭЖ?"),
                                 MessageIcon::Question))
        return false;
    QString err;
    if (!Write_kia_velq47(err))
        return fail(err);
    ind_.gaugeVisible = true;
    setGauge(0, 2, 0);
    ind_.statVisible = true;
    setStep(QStringLiteral("Стирание микросхемы ЭЖ ..."));

    bool erased = false;
    {
        TMK_Q47 mcu(platform_, LinkProfile::McuQ47Service);
        mcu.PortNumber = settings_.port();
        mcu.BaudRate = 115200;
        if (!mcu.Open()) {
            mcu.Close();
            error(kNoKia);
        } else {
            erased = true;
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
                uint8_t status = 0;
                if (!mcu.FillJournalChip(value, 0, status)) {
                    mcu.Close();
                    error(kNoKia);
                    erased = false;
                    break;
                }
                if (status != 0) {
                    mcu.Close();
                    error(fillStatusText(status));
                    erased = false;
                    break;
                }
                if (value == 0xFF)
                    mcu.Close();
                advanceGauge();
                if (value == 0xFF)
                    pause(2000);
                processEvents();
            }
        }
    }
    // The CPU gets its program back whatever happened to the erase.
    const bool restored = Restore_kia_velq47(err);
    hideBoth();
    if (!restored)
        error(err);
    return erased && restored;
}

// --- fiscal-memory block ------------------------------------------------------------------------

bool DeskCommands::compBfp() {
    if (!settlePending())
        return false;
    const QString refPath = settings_.inProgramDir(desk_files::BfpReference);
    QString err;
    QByteArray reference;
    if (!loadFile(refPath, kNotFound + desk_files::BfpReference, reference, err)) {
        error(err);
        return false;
    }
    // An empty reference would compare nothing; it is refused before the CPU is touched.
    if (reference.isEmpty()) {
        error(QStringLiteral("Файл %1 пуст").arg(desk_files::BfpReference));
        return false;
    }
    QByteArray kia;
    if (!loadServiceFirmware(kia))
        return false;
    info(QStringLiteral("Внимание! В процессе сравнения БФП в ЦП ККМ\r\n"
                        "загружается сервисное ПО. Если процесс сравнения будет\r\n"
                        "прерван, то кассовое ПО необходимо восстановить\r\n"
                        "командой \"Запись программного обеспечения в ККМ\"."));

    // The service firmware goes into the CPU only once its program is safe on disk.
    prog_.PortNumber = settings_.port();
    beginStep(profile_.bfpCpuReadStep);
    if (!backup_.swapIn(prog_, kia, err, [this] {
            ind_.gaugePos = 0;
            setStep(kLoadService);
        }))
        return fail(err);
    pause(2000);

    KkmLinkSettings linkSettings =
        profile_.isQ47() ? KkmLinkSettings::firmwareDeskQ47() : KkmLinkSettings::firmwareDesk52TR();
    BfpMonitor link(platform_, linkSettings, profile_.bfpAltPins);
    int restarts = 0;
    int first = 128;
    ind_.gaugePos = 0;
    changed();
    processEvents();
    QByteArray program(kBfpSize, '\0');

    enum class End { Done, ServiceFailure, BlockFailure };
    End end = End::Done;
    bool block0Failure = false;
    QString blockFailure = kNoBfp; // what the block failure end tells
    constexpr int kAttempts = 5;

    // Up to five attempts of one monitor operation: 0 ok, 1 the service firmware is silent,
    // 2 the block failed (with `restart` from the last attempt). Reads that never agree end
    // the attempts as a block failure of their own: another attempt would not be surer.
    auto attempts = [&](auto&& op, bool allowRestart, bool& restart) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            uint8_t e = 0;
            restart = false;
            if (op(e, restart))
                return 0;
            if (e == BfpMonitor::kErrUnsteady) {
                blockFailure = bfpUnsteadyText();
                return 2;
            }
            if (e != BfpMonitor::kErrBus)
                return 1;
            if (allowRestart && restart && restarts < 4)
                return 3;
            restart = false;
            pause(2000);
            processEvents();
        }
        return 2;
    };

    for (bool again = true; again;) {
        again = false;
        link.CloseKkmPort();
        if (!link.OpenPlainPort(settings_.port()))
            return fail(portOpenText(QStringLiteral("Не удается открыть COM-порт"), link) +
                        backup_.noProgramNote());
        setStep(QStringLiteral("Открытие БФП на чтение ..."));
        pause(profile_.bfpOpenPauseMs);

        QByteArray block0(256, '\0');
        bool restart = false;
        int r = attempts([&](uint8_t& e, bool& rs) { return link.ReadKeyBlock(block0, rs, e); },
                         false, restart);
        if (r == 0) {
            const uint16_t crc = bfpCrc16(block0);
            pause(500);
            r = attempts([&](uint8_t& e, bool&) { return link.I2cWriteBlock(crc, e); }, false,
                         restart);
        }
        if (r != 0) {
            end = r == 1 ? End::ServiceFailure : End::BlockFailure;
            block0Failure = true;
            break;
        }

        setGauge(0, 8, first - 128);
        ind_.gaugeVisible = true;
        changed();
        processEvents();
        for (int b = first; b <= 135; ++b) {
            QByteArray data(256, '\0');
            r = attempts(
                [&](uint8_t& e, bool& rs) {
                    return link.ReadCompared(static_cast<uint8_t>(b),
                                             reference.mid((b - 128) * 256, 256), data, rs, e);
                },
                true, restart);
            if (r == 3) {
                ++restarts;
                link.CloseKkmPort();
                prog_.PortNumber = settings_.port();
                prog_.ResetPulse();
                first = b;
                again = true;
                break;
            }
            if (r != 0) {
                end = r == 1 ? End::ServiceFailure : End::BlockFailure;
                break;
            }
            program.replace((b - 128) * 256, 256, data);
            setStep(profile_.bfpBlockStep);
            advanceGauge();
        }
        if (end != End::Done)
            break;
    }

    if (end == End::ServiceFailure) {
        link.CloseKkmPort();
        error(kNoService + backup_.noProgramNote());
        showResult(kNoService, StatColor::Black);
        hideGauge();
        return false;
    }
    if (end == End::BlockFailure) {
        link.CloseKkmPort();
        error(blockFailure);
        // "Temps.bin" stays after this end in every build.
        if (writeBackBackup(block0Failure ? profile_.bfpRestoreStepBlock0 : profile_.bfpRestoreStep,
                            true)) {
            showResult(blockFailure, StatColor::Red);
            hideGauge();
        }
        return false;
    }

    processEvents();
    advanceGauge();
    pause(500);
    link.CloseKkmPort();
    // A read-out that cannot be saved is told once the register has its program back.
    QString readOutError;
    if (profile_.bfpSavesReadOut) {
        const QString out = settings_.inProgramDir(desk_files::BfpReadOut);
        QString reason;
        if (!writeFileAtomic(out, program, &reason))
            readOutError = fileWriteError(out, reason);
    }
    pause(2000);

    if (!writeBackBackup(profile_.bfpRestoreStep))
        return false;
    if (!readOutError.isEmpty())
        error(readOutError);

    pause(200);
    const CompareResult result = compareBfpProgram(refPath, reference, program);
    hideGauge();
    ind_.statText.clear();
    changed();
    link.CloseKkmPort();
    report_.replace(result.lines);
    showVerdict(result.different);
    if (profile_.bfpClosingBox)
        info(kCompareDone);
    return readOutError.isEmpty();
}

} // namespace kkm
