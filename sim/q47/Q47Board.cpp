/*
 * Models the board's flash, RAM and keyboard, with faults that can be set. Flash programming and
 * erases go through an index that folds in a stuck address line, and RAM masks its addresses the
 * same way. Stuck data bits apply only on reads. The journal and clock chips are saved to and
 * loaded from state files.
 */
#include "Q47Board.h"

#include "sim/bench/StateFiles.h"

#include <QDir>

#include <cstring>
#include <utility>

namespace kkm::sim {

Q47Board::Q47Board(VirtualClock& clock, ExternalFlash& flash) : flash(flash), rtc(clock) {}

int Q47Board::flashIndex(int bank, uint16_t addr) const {
    int chip = ((bank & 1) << 16) | addr;
    if (flashAddressLineStuck >= 0 && flashAddressLineStuck <= 16)
        chip &= ~(1 << flashAddressLineStuck);
    return chip;
}

uint8_t Q47Board::flashRead(int bank, uint16_t addr) const {
    const int i = flashIndex(bank, addr);
    // Stuck bits are masked on read only, so the stored byte keeps them.
    return static_cast<uint8_t>(static_cast<uint8_t>(std::as_const(flash).bytes()[i]) &
                                ~flashDataBitsStuckLow);
}

bool Q47Board::flashProgram(int bank, uint16_t addr, uint8_t value) {
    if (!flashWriteProtected) {
        char& cell = flash.bytes()[flashIndex(bank, addr)];
        // Programming ANDs, so it can only clear bits. For example, a cell holding F0h programmed
        // with 0Fh stores 00h and returns false. The result is also false under write protection
        // or a read fault.
        cell = static_cast<char>(static_cast<uint8_t>(cell) & value);
    }
    return flashRead(bank, addr) == value;
}

bool Q47Board::flashEraseSector(int sector) {
    if (sector < 0 || sector >= kFlashSectors || flashWriteProtected ||
        unerasableSectors.count(sector))
        return false;
    // For example, sector 5 starts at 14000h, which is bank 1 address 4000h.
    std::memset(flash.bytes().data() + sector * kFlashSectorSize, 0xFF, kFlashSectorSize);
    return true;
}

bool Q47Board::flashEraseChip() {
    if (flashWriteProtected)
        return false;
    bool ok = true;
    // The erasable sectors are still erased even when one is unerasable; the result is false only
    // if some sector is unerasable.
    for (int s = 0; s < kFlashSectors; ++s) {
        if (unerasableSectors.count(s))
            ok = false;
        else
            flashEraseSector(s);
    }
    return ok;
}

QByteArray Q47Board::flashBank(int bank) const {
    return flash.bytes().mid((bank & 1) * ExternalFlash::kSectorSize, ExternalFlash::kSectorSize);
}

uint8_t Q47Board::ramRead(int addr) const {
    addr &= kRamSize - 1;
    if (ramAddressLineStuck >= 0)
        addr &= ~(1 << ramAddressLineStuck);
    // The bad cell is matched after the address is folded. Writes to it are stored, but reads
    // always give ramBadCellValue.
    if (addr == ramBadCell)
        return ramBadCellValue;
    return static_cast<uint8_t>(static_cast<uint8_t>(ram[addr]) & ~ramDataBitsStuckLow);
}

void Q47Board::ramWrite(int addr, uint8_t value) {
    addr &= kRamSize - 1;
    if (ramAddressLineStuck >= 0)
        addr &= ~(1 << ramAddressLineStuck);
    ram[addr] = static_cast<char>(value);
}

uint8_t Q47Board::senseLines(uint8_t p2) const {
    uint8_t lines = 0xFF;
    for (const auto& [column, line] : pressedKeys) {
        // For example, with p2 = FEh (column 0 driven) and key (0,2) down, the result is FBh. Keys
        // out of range are ignored.
        if (column >= 0 && column < 7 && line >= 0 && line < 5 && !(p2 & (1 << column)))
            lines = static_cast<uint8_t>(lines & ~(1 << line));
    }
    return lines;
}

bool Q47Board::saveState(const QString& folder) const {
    StateWriter out(folder);
    return saveState(out);
}

bool Q47Board::saveState(StateWriter& out) const {
    // Both files are attempted, even if the first fails; the result is true only when both
    // succeed.
    const bool ok = out.write(QStringLiteral("journal-chip.bin"), journal);
    return writeClockState(out, QStringLiteral("clock-chip.bin"), rtc.registers()) && ok;
}

bool Q47Board::loadState(const QString& folder, QStringList* notes) {
    const QDir dir(folder);
    const bool ok =
        readStateFileInto(dir.filePath(QStringLiteral("journal-chip.bin")), journal, notes);
    return readClockState(dir.filePath(QStringLiteral("clock-chip.bin")), rtc, notes) && ok;
}

} // namespace kkm::sim
