/*
 * Writes the external-flash part of an image, bank by bank and then block by block from
 * kFirstBlock to kLastBlock. Each 64-byte block is cut from the image and handed to the caller's
 * BlockWrite. A nonzero status is retried up to attempts_ times with a pause between tries. A lost
 * answer, or a status still nonzero after the last try, ends the whole write at once with error
 * text. afterBlock runs only after a block that was written.
 */
#include "RegisterFlashWriter.h"

namespace kkm {

RegisterFlashWriter::RegisterFlashWriter(const Platform& platform, int attempts)
    : platform_(platform), attempts_(attempts) {}

bool RegisterFlashWriter::write(const QList<Bank>& banks, const QByteArray& image,
                                const BlockWrite& writeBlock, QString& error) {
    for (const Bank& b : banks) {
        for (int block = RegisterImageLayout::kFirstBlock; block <= RegisterImageLayout::kLastBlock;
             ++block) {
            // The block sits at the bank's image offset plus block × 64; for example, offset
            // 10000h and block 128 give image offset 12000h.
            const QByteArray data = image.mid(b.offset + block * RegisterImageLayout::kBlockSize,
                                              RegisterImageLayout::kBlockSize);
            int status = 0;
            for (int attempt = 0; attempt < attempts_; ++attempt) {
                if (!writeBlock(b.bank, block, data, status)) {
                    error = QStringLiteral("Нет связи с ККМ");
                    return false;
                }
                if (status == 0)
                    break;
                platform_.pause(kRetryPauseMs);
            }
            // Only the last try's status picks the text: 1 is the erase error and any other
            // nonzero value is the write error. With attempts_ 0 the loop never runs, status stays
            // 0, and the block counts as written.
            if (status != 0) {
                error = status == 1 ? QStringLiteral("Ошибка при стирании сектора ПЗУ")
                                    : QStringLiteral("Ошибка при записи блока ПЗУ");
                return false;
            }
            if (afterBlock)
                afterBlock();
        }
    }
    return true;
}

} // namespace kkm
