#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstring>

namespace kkm::sim {

// The files a board keeps its chips in between bench runs.

// Writes `bytes` to `path` whole or not at all: a file beside it, every byte checked, renamed over
// `path` (a process killed at any moment leaves the old file or the new one). Not synced to the
// disk: the files have to outlive the bench's process, not a power cut. The file is the owner's
// alone unless `othersRead` lets everyone read it.
bool writeStateFile(const QString& path, const QByteArray& bytes, bool othersRead = false);

// Missing: true and nothing read. Present: true only when it has exactly `size` bytes (never more
// than size + 1 bytes are read).
bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present);
// Reads `path` into `into` when it is there with the size `into` has; a missing file leaves
// `into` as it is. False when the file is unreadable or has another size.
bool readStateFileInto(const QString& path, QByteArray& into);

// The state files of one bench in one folder. With `onlyChanges`, a file whose bytes are the ones
// this writer wrote last is left alone, so that a bench can write its state after every round of
// traffic and touch only the files of the chips that changed.
class StateWriter {
public:
    explicit StateWriter(QString folder, bool onlyChanges = false);

    QString folder() const { return folder_; }
    // Writes the file `name` of the folder: `parts` one after the other. The first `compared`
    // parts (all when -1) tell whether it changed; a part that still shares its bytes with the
    // one written last is unchanged without a comparison, so that looking costs next to nothing.
    bool write(const QString& name, const QList<QByteArray>& parts, int compared = -1);
    bool write(const QString& name, const QByteArray& bytes) {
        return write(name, QList<QByteArray>{bytes});
    }

private:
    bool unchanged(const QString& name, const QList<QByteArray>& parts, int compared) const;

    QString folder_;
    bool onlyChanges_;
    bool folderMade_ = false;
    QHash<QString, QList<QByteArray>> written_;
};

// The clock chip's file: its registers followed by the PC's wall time (ms since the epoch). It
// counts as changed when the registers did.
template <std::size_t N>
bool writeClockState(StateWriter& out, const QString& name, const std::array<uint8_t, N>& regs) {
    const QByteArray registers(reinterpret_cast<const char*>(regs.data()), regs.size());
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    return out.write(name,
                     {registers, QByteArray(reinterpret_cast<const char*>(&wall), sizeof wall)}, 1);
}

// The longest a bench is believed to have been off: a file whose saved time lies further back (a
// file of zeros says 1970) does not tell when it was saved.
inline constexpr qint64 kLongestOffMs = qint64(10) * 366 * 86400 * 1000;

// Reads the clock chip's file into `chip` (registers(), setRegisters(), runFor(seconds)) and runs
// the chip on for the seconds the bench was off. A missing file leaves the chip as it is. The file
// is the bench's, but anyone could have written it: a saved time later than now or more than
// kLongestOffMs back is told in `notes` and ignored, and the chip keeps the reading it was saved
// with.
template <typename Chip>
bool readClockState(const QString& path, Chip& chip, QStringList* notes = nullptr) {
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
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto tell = [&](const char* when) {
            if (notes)
                notes->append(
                    QStringLiteral("%1: the time it was saved at lies %2; the clock keeps the "
                                   "reading it was saved with")
                        .arg(path, QLatin1String(when)));
        };
        if (wall > now)
            tell("in the future");
        else if (wall < now - kLongestOffMs)
            tell("more than ten years back");
        else if (now - wall >= 1000)
            chip.runFor((now - wall) / 1000);
    }
    return true;
}

} // namespace kkm::sim
