// The software service's compare of the fiscal-memory block's program: the service firmware in
// the CPU in place of the register's program, the block read against the reference, the program
// back, then the report.
#include "BfpCompare.h"
#include "DeskCommands.h"
#include "DeskTexts.h"
#include "core/text/TextFile.h"

namespace kkm {

bool DeskCommands::compBfp() {
    const QString refPath = settings_.inProgramDir(desk_files::BfpReference);
    QByteArray reference;
    if (!loadFile(refPath, desk_text::NotFound + desk_files::BfpReference, reference))
        return false;
    // An empty reference would compare nothing; it is refused before the CPU is touched.
    if (reference.isEmpty()) {
        display_.error(QStringLiteral("Файл %1 пуст").arg(desk_files::BfpReference));
        return false;
    }
    const auto warn = [this] {
        display_.info(QStringLiteral("Внимание! В процессе сравнения БФП в ЦП ККМ\r\n"
                                     "загружается сервисное ПО. Если процесс сравнения будет\r\n"
                                     "прерван, то кассовое ПО необходимо восстановить\r\n"
                                     "командой \"Запись программного обеспечения в ККМ\"."));
        return true;
    };
    // The service firmware goes into the CPU only once its program is safe on disk.
    QString err;
    switch (startSwap(serviceFirmwareFile(profile_.codeFrameFirmware, true),
                      profile_.bfpCpuReadStep, err, warn)) {
    case CpuSwap::Start::Swapped:
        break;
    case CpuSwap::Start::Stopped:
        return false;
    case CpuSwap::Start::FileFailed:
        display_.error(err);
        return false;
    case CpuSwap::Start::SwapFailed:
        return display_.fail(err);
    }
    display_.pause(2000);
    swap_.identify();

    BfpCompare read(profile_, platform_, settings_, display_, swap_.programmer());
    switch (read.run(reference)) {
    case BfpCompare::End::PortFailure:
        return display_.fail(read.failureText() + backup_.noProgramNote());
    case BfpCompare::End::ServiceFailure:
        display_.error(desk_text::NoService + backup_.noProgramNote());
        display_.showResult(desk_text::NoService, StatColor::Black);
        display_.hideGauge();
        return false;
    case BfpCompare::End::BlockFailure:
        display_.error(read.failureText());
        // "Temps.bin" stays after this end in every build.
        if (writeBackBackup(read.openingFailed() ? profile_.bfpRestoreStepBlock0
                                                 : profile_.bfpRestoreStep,
                            true)) {
            display_.showResult(read.failureText(), StatColor::Red);
            display_.hideGauge();
        }
        return false;
    case BfpCompare::End::Done:
        break;
    }

    // A read-out that cannot be saved is told once the register has its program back.
    QString readOutError;
    if (profile_.bfpSavesReadOut) {
        const QString out = settings_.inProgramDir(desk_files::BfpReadOut);
        QString reason;
        if (!writeFileAtomic(out, read.program(), &reason))
            readOutError = desk_text::fileWriteError(out, reason);
    }
    display_.pause(2000);

    if (!writeBackBackup(profile_.bfpRestoreStep))
        return false;
    if (!readOutError.isEmpty())
        display_.error(readOutError);

    display_.pause(200);
    const CompareResult result =
        compareBfpProgram(refPath, reference, read.program(), read.unsteady());
    display_.hideGauge();
    display_.clearText();
    report_.replace(result.lines);
    display_.showVerdict(result.different, result.unsure);
    if (profile_.bfpClosingBox) {
        if (result.unsteady.isEmpty())
            display_.info(desk_text::CompareDone);
        else
            display_.warning(result.unsteady.boxText(desk_text::CompareDone));
    }
    return readOutError.isEmpty();
}

} // namespace kkm
