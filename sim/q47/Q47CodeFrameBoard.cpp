/*
 * Adapts Q47Board to the code-frame CPU. Code fetches from 2000h up, flash programming and bank
 * erase all go to the bank chosen by P1 bit 5. External data addresses map onto board RAM, and
 * port 3 bits 4 and 5 drive and sense an I2C bus holding the FiscalBlock. Every latch write is
 * kept per port, and port 3 reads and writes re-apply board.bfpBus first, so a fault changed on
 * the board takes effect at the next access. After cpuReset, all latches are FFh, which selects
 * bank 1 and releases both bus lines.
 */
#include "Q47CodeFrameBoard.h"

#include <QDir>
#include <QFile>

namespace kkm::sim {

namespace {
bool isSet(uint8_t v, int n) {
    return (v >> n) & 1;
}
} // namespace

Q47CodeFrameBoard::Q47CodeFrameBoard(Q47Board& board) : board_(board) {
    bus_.addDevice(fiscal_.get());
}

uint8_t Q47CodeFrameBoard::readCode(uint16_t addr) {
    // For example, 3000h with P1 at FFh reads bank 1 at 3000h.
    if (addr < 0x2000)
        return 0xFF; // the CPU's own flash
    return board_.flashRead(selectedBank(), addr);
}

uint8_t Q47CodeFrameBoard::readXdata(uint16_t addr) {
    // Addresses at or above the RAM size read FFh, and writes to them are dropped.
    return addr < Q47Board::kRamSize ? board_.ramRead(addr) : 0xFF;
}

void Q47CodeFrameBoard::writeXdata(uint16_t addr, uint8_t value) {
    if (addr < Q47Board::kRamSize)
        board_.ramWrite(addr, value);
}

void Q47CodeFrameBoard::applyBusFaults() {
    // All three settings are recomputed from the current bfpBus, so changing it also undoes the
    // previous fault.
    bus_.setSclStuckLow(board_.bfpBus == I2cFault::SclLow);
    bus_.setSdaStuckLow(board_.bfpBus == I2cFault::SdaStuck);
    fiscal_->absent = board_.bfpBus == I2cFault::NoAnswer;
}

uint8_t Q47CodeFrameBoard::readPins(int port, uint8_t latch) {
    // Only port 3 (taken modulo 4) has live lines; the other ports read back their latch.
    if ((port & 3) != 3)
        return latch;
    applyBusFaults();
    // The lines as they stand: low when the CPU's latch or anything on the bus pulls them.
    uint8_t v = latch & static_cast<uint8_t>(~0x30);
    if (bus_.sda())
        v |= 0x10;
    if (bus_.scl())
        v |= 0x20;
    return v;
}

void Q47CodeFrameBoard::latchWritten(int port, uint8_t latch) {
    // The port is masked before indexing, so any port number lands in 0..3.
    port &= 3;
    latches_[port] = latch;
    if (port == 3) {
        applyBusFaults();
        // Bits 4 and 5 of the latch become the CPU's own drive on the two bus lines.
        bus_.setMaster(isSet(latch, 4), isSet(latch, 5));
    }
}

void Q47CodeFrameBoard::cpuReset() {
    // Going through latchWritten, rather than only setting the array, lets the bus see the CPU
    // release its lines.
    for (int p = 0; p < 4; ++p)
        latchWritten(p, 0xFF);
}

bool Q47CodeFrameBoard::eraseFlashSector() {
    const int bank = selectedBank();
    bool ok = true;
    for (int s = 0; s < 4; ++s)
        ok = board_.flashEraseSector(bank * 4 + s) && ok;
    return ok;
}

void Q47CodeFrameBoard::programFlash(uint16_t addr, uint8_t value) {
    board_.flashProgram(selectedBank(), addr, value);
}

bool Q47CodeFrameBoard::saveState(const QString& folder) const {
    StateWriter out(folder);
    return saveState(out);
}

bool Q47CodeFrameBoard::saveState(StateWriter& out) const {
    // One file holds the block's memory followed by its program, passed to the writer together.
    return out.write(QStringLiteral("fiscal-memory.bin"), {fiscal_->memory(), fiscal_->program()});
}

bool Q47CodeFrameBoard::loadState(const QString& folder, QStringList* notes) {
    return fiscal_->readState(QDir(folder).filePath(QStringLiteral("fiscal-memory.bin")), notes);
}

} // namespace kkm::sim
