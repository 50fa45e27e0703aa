#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>

namespace kkm::sim {

// The files a board keeps its chips in between bench runs.

// Writes `bytes` to `path` whole or not at all.
bool writeStateFile(const QString& path, const QByteArray& bytes);

// Missing: true and nothing read. Present: true only when it has exactly `size` bytes.
bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present);

// The clock chip's file: its registers followed by the PC's wall time (ms since the epoch).
template <std::size_t N>
bool writeClockState(const QString& path, const std::array<uint8_t, N>& regs) {
    QByteArray clock(reinterpret_cast<const char*>(regs.data()), regs.size());
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    clock.append(reinterpret_cast<const char*>(&wall), sizeof wall);
    return writeStateFile(path, clock);
}

// Reads the clock chip's file into `chip` (registers(), setRegisters(), runFor(seconds)) and runs
// the chip on for the seconds the bench was off. A missing file leaves the chip as it is.
template <typename Chip> bool readClockState(const QString& path, Chip& chip) {
    decltype(chip.registers()) regs{};
    qint64 wall = 0;
    QByteArray bytes;
    bool present = false;
    if (!readStateFile(path, regs.size() + sizeof wall, bytes, present))
        return false;
    if (present) {
        std::memcpy(regs.data(), bytes.constData(), regs.size());
        std::memcpy(&wall, bytes.constData() + regs.size(), sizeof wall);
        chip.setRegisters(regs);
        // The chip ran on its battery while the bench was off.
        const qint64 off = (QDateTime::currentMSecsSinceEpoch() - wall) / 1000;
        if (off > 0)
            chip.runFor(off);
    }
    return true;
}

} // namespace kkm::sim
