#pragma once

#include "core/port/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace kkm::sim {

// The files a board keeps its chips in between bench runs.

// Writes `bytes` to `path` whole or not at all: a file beside it, every byte checked, renamed over
// `path` (a process killed at any moment leaves the old file or the new one). Not synced to the
// disk: the files have to outlive the bench's process, not a power cut. The file is the owner's
// alone unless `othersRead` lets everyone read it.
bool writeStateFile(const QString& path, const QByteArray& bytes, bool othersRead = false);

// The system's words for the error number `err` ("No space left on device").
QString reasonOf(int err);

// Why a name that stands for `kind`, not for a regular file, is refused: what it is ("a FIFO, not
// a regular file; refused").
QString notRegularFile(fs::Kind kind);

// Reads a regular file (a symbolic link to one is followed) of at most `maxSize` bytes. Anything
// else in its place (a FIFO, a device, a folder) is refused at once: the file is opened without
// blocking and looked at again once open, so that nothing can make the bench wait for a writer.
// Missing: true with `present` false. False with `error` ("<path>: <reason>") when it cannot be
// read or is longer than `maxSize`.
bool readRegularFile(const QString& path, qsizetype maxSize, QByteArray& out, bool& present,
                     QString* error = nullptr);

// Missing: true and nothing read. Present: true only when it has exactly `size` bytes (never more
// than size + 1 bytes are read). The file is read as readRegularFile() reads it; `error` says why
// it was not taken.
bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present,
                   QString* error = nullptr);
// Reads `path` into `into` when it is there with the size `into` has; a missing file leaves
// `into` as it is. False when the file is unreadable or has another size; the reason is added to
// `errors`.
bool readStateFileInto(const QString& path, QByteArray& into, QStringList* errors = nullptr);

// Writes the state files of one folder on a thread of its own, so that a thread that serves a
// line never waits for the disk. Each file is written as writeStateFile() writes it (the folder is
// made first); a file queued again before its write has begun is written once, with its latest
// bytes. A file the disk refuses is tried again after kRetryMs, with whatever was queued for it
// meanwhile.
class StateFileQueue {
public:
    static constexpr int kRetryMs = 1000;
    // Writes one file whole or not at all; false with the reason ("<path>: <reason>").
    using Write = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;
    // Told on the queue's thread: a file that cannot be written, and that it was written again.
    using Tell = std::function<void(const QString& text)>;

    // `write` empty: writeStateFile().
    explicit StateFileQueue(QString folder, Tell tell = {}, Write write = {});
    // Writes what is queued (a failed file is tried once more), then stops.
    ~StateFileQueue();
    StateFileQueue(const StateFileQueue&) = delete;
    StateFileQueue& operator=(const StateFileQueue&) = delete;

    // Queues the file `name`: `parts` one after the other (shared, not copied here). The ticket
    // tells when it has been dealt with.
    uint64_t put(const QString& name, QList<QByteArray> parts);
    // Whether everything queued up to `ticket` has been written, or has failed and waits to be
    // tried again.
    bool dealtWith(uint64_t ticket) const { return dealtWith_.load() >= ticket; }
    // Waits for dealtWith(ticket) at most until `until`; its result.
    bool waitDealtWith(uint64_t ticket, std::chrono::steady_clock::time_point until);
    // Tries the failed files again at once, and waits until everything queued so far has been
    // dealt with; true when every file is written.
    bool finish();
    // The files queued or being written, for the messages.
    QStringList unwritten() const;

private:
    using Files = QMap<QString, QList<QByteArray>>;
    void serve();
    // Writes `files` (on the queue's thread, without the lock); what failed goes to `failed`, the
    // messages to `told`.
    void writeAll(const Files& files, Files& failed, QStringList& told);
    void retryFailed(); // with mutex_ held

    const QString folder_;
    const Tell tell_;
    const Write write_;
    bool folderMade_ = false; // on the queue's thread only
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable dealt_;
    Files pending_;
    Files failed_;
    QStringList writing_;
    QSet<QString> failing_; // told as failing, not yet written since; on the queue's thread only
    uint64_t queued_ = 0;
    std::atomic<uint64_t> dealtWith_{0};
    std::chrono::steady_clock::time_point retryAt_;
    bool stop_ = false;
    std::thread thread_;
};

// The state files of one bench in one folder, written here at once. With a `queue`, they are
// handed to it instead, and a file whose bytes are the ones this writer handed over last is left
// alone, so that a bench can hand its state over after every round of traffic and queue only the
// files of the chips that changed: write() then only compares and queues.
class StateWriter {
public:
    explicit StateWriter(QString folder);
    explicit StateWriter(StateFileQueue& queue);
    // The queue's ticket of the latest file handed to it (0 when none).
    uint64_t lastTicket() const { return lastTicket_; }

    // Writes the file `name` of the folder: `parts` one after the other. The first `compared`
    // parts (all when -1) tell whether it changed; a part that still shares its bytes with the
    // one written last is unchanged without a comparison, so that looking costs next to nothing.
    bool write(const QString& name, const QList<QByteArray>& parts, int compared = -1);
    bool write(const QString& name, const QByteArray& bytes) {
        return write(name, QList<QByteArray>{bytes});
    }

private:
    bool unchanged(const QString& name, const QList<QByteArray>& parts, int compared) const;

    QString folder_; // written here (none with a queue)
    StateFileQueue* queue_ = nullptr;
    uint64_t lastTicket_ = 0;
    bool folderMade_ = false;
    QHash<QString, QList<QByteArray>> queued_; // with a queue: what was handed over last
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
// with. A file that cannot be read gives false, and why in `notes`.
template <typename Chip>
bool readClockState(const QString& path, Chip& chip, QStringList* notes = nullptr) {
    decltype(chip.registers()) regs{};
    qint64 wall = 0;
    QByteArray bytes;
    bool present = false;
    QString why;
    if (!readStateFile(path, regs.size() + sizeof wall, bytes, present, &why)) {
        if (notes)
            notes->append(why);
        return false;
    }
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
