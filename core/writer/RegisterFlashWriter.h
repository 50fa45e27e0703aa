#pragma once

#include "core/port/Platform.h"
#include "core/writer/RegisterImageLayout.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace kkm {

// The external-flash part of a register program, written block by block as every writer of the
// suite writes it (the test stations and the software service): blocks 128 to 1023 (addresses
// 2000h to FFC0h) of each bank, a refused block tried again after a pause. It ends no pending CPU
// restore of the suite: the register it writes is told at the next command that it holds
// another program, and every other register still gets its own back.
class RegisterFlashWriter {
public:
    struct Bank {
        uint8_t bank;
        int offset; // image offset of flash address 0000h
    };
    // One block write through the running service firmware: false when it did not answer;
    // `status` 0 when the block was written.
    using BlockWrite =
        std::function<bool(uint8_t bank, int block, const QByteArray& data, int& status)>;

    static constexpr int kRetryPauseMs = 500;

    RegisterFlashWriter(const Platform& platform, int attempts);

    // After each written block: pending window messages, the gauge.
    std::function<void()> afterBlock;

    // False with `error`: "Нет связи с ККМ" (no answer), "Ошибка при стирании сектора ПЗУ" (the
    // last refusal had status 1) or "Ошибка при записи блока ПЗУ".
    bool write(const QList<Bank>& banks, const QByteArray& image, const BlockWrite& writeBlock,
               QString& error);

private:
    const Platform& platform_;
    int attempts_;
};

} // namespace kkm
