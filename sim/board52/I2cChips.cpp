/*
 * Provides three bus chips. Each counts phases: after a write select, the first two bytes form the
 * 16-bit pointer and later bytes are data, while a read select goes straight to data from the
 * current pointer. The EEPROM buffers one page and commits it at STOP, then refuses selection for
 * the write time. The clock brings its registers up to the TimeSource clock whenever it is
 * touched. The fiscal block shows more than its first 256 bytes only after a matching CRC has been
 * written to its key cells.
 */
#include "sim/board52/I2cChips.h"

#include "sim/bench/Bcd.h"
#include "sim/bench/ClockCalendar.h"
#include "sim/bench/StateFiles.h"

namespace kkm::sim {

// ---- EEPROM

bool I2cEeprom::select(uint8_t addressByte) {
    // During the write time the address is not acknowledged, so a master can poll until the chip
    // answers.
    if (absent || (addressByte & 0xFE) != address_ || now_() < busyUntil_)
        return false;
    // A read select keeps the pointer the last transfer left, which gives a current-address read.
    phase_ = (addressByte & 1) ? 2 : 0;
    havePending_ = false;
    return true;
}

bool I2cEeprom::write(uint8_t value) {
    switch (phase_) {
    case 0:
        pointer_ = (value << 8) & (kSize - 1);
        phase_ = 1;
        break;
    case 1:
        pointer_ = (pointer_ & 0xFF00) | value;
        phase_ = 2;
        break;
    default:
        if (!havePending_) {
            pending_.fill(-1);
            // The page is fixed by the pointer at the first data byte.
            pendingBase_ = pointer_ & ~(kPage - 1);
            havePending_ = true;
        }
        // Cells still at -1 were not written, so only written bytes replace memory at STOP;
        // writing past the page end wraps back to the page base.
        pending_[pointer_ & (kPage - 1)] = value;
        // Within a page the address rolls over.
        pointer_ = pendingBase_ | ((pointer_ + 1) & (kPage - 1));
        break;
    }
    return true;
}

uint8_t I2cEeprom::read() {
    const uint8_t v = static_cast<uint8_t>(mem_.at(pointer_));
    // Reads are not held to a page; they run on and wrap at kSize.
    pointer_ = (pointer_ + 1) % kSize;
    return v;
}

void I2cEeprom::end(bool stop) {
    // Only a STOP commits the page; a repeated START drops the buffered bytes.
    if (stop && havePending_) {
        for (int i = 0; i < kPage; ++i) {
            if (pending_[i] >= 0)
                mem_[pendingBase_ + i] = static_cast<char>(pending_[i]);
        }
        busyUntil_ = now_() + kWriteCycleMs;
    }
    havePending_ = false;
    // The next write select expects the address bytes again.
    phase_ = 0;
}

// ---- clock chip

void ClockChip::sync() {
    const double t = now_();
    const double elapsed = t - last_;
    last_ = t;
    // While bit 7 of register 0 is set, the clock does not run, but last_ still moves on, so the
    // halted time is lost rather than caught up later.
    if (!stopped && !(regs_[0] & 0x80))
        runClock(regs_.data(), fraction_, elapsed, rate);
}

bool ClockChip::select(uint8_t addressByte) {
    if (absent || (addressByte & 0xFE) != 0xD0)
        return false;
    sync();
    // A read shows the time as it stood at the START, however long the transfer takes.
    for (int i = 0; i < 8; ++i)
        snapshot_[i] = regs_[i];
    // A read select needs no pointer byte and reads from the current pointer.
    gotPointer_ = (addressByte & 1) != 0;
    return true;
}

bool ClockChip::write(uint8_t value) {
    if (!gotPointer_) {
        pointer_ = value & (kRegisters - 1);
        gotPointer_ = true;
        return true;
    }
    // Syncs before the write, so elapsed time is counted against the old values.
    sync();
    regs_[pointer_] = value;
    if (pointer_ == 0)
        fraction_ = 0; // writing the seconds restarts the second
    if (pointer_ < 8)
        snapshot_[pointer_] = value;
    pointer_ = (pointer_ + 1) & (kRegisters - 1);
    return true;
}

uint8_t ClockChip::read() {
    // Registers 0-7 come from the snapshot taken at the START, and the rest are read live.
    const uint8_t v = pointer_ < 8 ? snapshot_[pointer_] : regs_[pointer_];
    pointer_ = (pointer_ + 1) & (kRegisters - 1);
    return v;
}

void ClockChip::end(bool /*stop*/) {
    // The first byte of the next write transfer is a pointer again.
    gotPointer_ = false;
}

std::array<uint8_t, ClockChip::kRegisters> ClockChip::registers() {
    sync();
    return regs_;
}

void ClockChip::setRegisters(const std::array<uint8_t, kRegisters>& regs) {
    sync();
    regs_ = regs;
    fraction_ = 0;
}

void ClockChip::setTime(int year, int month, int day, int hour, int minute, int second) {
    sync();
    regs_[0] = toBcd(second);
    regs_[1] = toBcd(minute);
    regs_[2] = toBcd(hour);
    // The day-of-week register is set to 1 whatever the date.
    regs_[3] = 1;
    regs_[4] = toBcd(day);
    regs_[5] = toBcd(month);
    regs_[6] = toBcd(year % 100);
    fraction_ = 0;
}

void ClockChip::runFor(int64_t seconds) {
    sync();
    // Like sync, runFor moves nothing while the clock is halted.
    if (stopped || (regs_[0] & 0x80))
        return;
    advanceClockBy(regs_.data(), static_cast<double>(seconds));
}

// ---- fiscal-memory block

bool FiscalBlock::readState(const QString& path, QStringList* notes) {
    QByteArray bytes;
    bool present = false;
    QString why;
    // The file must hold the memory followed by the program. A missing file leaves both as they
    // are and still succeeds.
    if (!readStateFile(path, kMemorySize + kProgramSize, bytes, present, &why)) {
        if (notes)
            notes->append(why);
        return false;
    }
    if (present) {
        memory_ = bytes.left(kMemorySize);
        program_ = bytes.mid(kMemorySize);
    }
    return true;
}

uint16_t FiscalBlock::crc16(const uint8_t* data, int size) {
    // CRC-16 with polynomial 1021h, initial value 0, MSB first and no final XOR.
    uint16_t crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

bool FiscalBlock::select(uint8_t addressByte) {
    if (absent || (addressByte & 0xFE) != 0xA6)
        return false;
    phase_ = (addressByte & 1) ? 2 : 0;
    crcBytes_ = 0;
    return true;
}

bool FiscalBlock::write(uint8_t value) {
    switch (phase_) {
    case 0:
        pointer_ = static_cast<uint16_t>(value << 8);
        phase_ = 1;
        break;
    case 1:
        pointer_ = static_cast<uint16_t>(pointer_ | value);
        phase_ = 2;
        break;
    default:
        // Only the key cells take writes from this port; the fiscal memory itself is written by
        // the register's own program, never from here.
        if (pointer_ == 0x8000) {
            // Cell 8000h takes the key's high byte and 8001h its low byte, and crcBytes_ records
            // which has arrived. A two-byte write starting at 8000h sets both.
            crc_ = static_cast<uint16_t>((crc_ & 0x00FF) | (value << 8));
            crcBytes_ |= 1;
        } else if (pointer_ == 0x8001) {
            crc_ = static_cast<uint16_t>((crc_ & 0xFF00) | value);
            crcBytes_ |= 2;
        }
        // The pointer moves on for every data byte, even the ones that are ignored.
        ++pointer_;
        break;
    }
    return true;
}

uint8_t FiscalBlock::read() {
    uint8_t v = 0xFF;
    bool stored = true;
    // The first 256 bytes can always be read. The rest of the memory and the program at 8000h need
    // open_, and any other address reads FFh.
    if (pointer_ < 0x100 || (open_ && pointer_ < kMemorySize))
        v = static_cast<uint8_t>(memory_.at(pointer_));
    else if (open_ && pointer_ >= 0x8000 && pointer_ < 0x8000 + kProgramSize)
        v = static_cast<uint8_t>(program_.at(pointer_ - 0x8000));
    else
        stored = false;
    if (stored && unsteadyCells.count(pointer_))
        v ^= ++unsteadyReads_;
    ++pointer_;
    return v;
}

void FiscalBlock::end(bool stop) {
    // Checked only at STOP with both key bytes. A wrong key closes the block again, and a repeated
    // START drops the key.
    if (stop && crcBytes_ == 3) {
        open_ = crc_ == crc16(reinterpret_cast<const uint8_t*>(memory_.constData()), 256);
    }
    crcBytes_ = 0;
    phase_ = 0;
}

} // namespace kkm::sim
