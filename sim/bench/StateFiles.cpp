/*
 * Keeps the bench's chip files on disk. Writes go whole through a temporary file and a rename, and
 * reads are bounded and refuse anything but a regular file. StateWriter either writes a file at
 * once or hands it to a StateFileQueue, skipping files whose bytes it already handed over. The
 * queue's thread takes all pending files under the mutex and writes them without holding it. It
 * reports a file's first failure and its later recovery through `tell`, and keeps failures for a
 * timed retry. It then publishes the ticket that waiters watch.
 */
#include "StateFiles.h"

#include "core/port/FileSystem.h"
#include "core/port/Folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kkm::sim {

namespace {

// write may take fewer bytes than asked, so the loop continues until all are written. EINTR is
// retried, and a zero return counts as failure so the loop cannot spin forever.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The state files are the owner's alone, and so is a state folder made for them.
bool makeStateFolder(const QString& folder) {
    // Only a zero result counts as made, so callers keep folderMade_ false and try again on the
    // next write.
    return fs::makeFolders(folder, 0700) == 0;
}

} // namespace

QString reasonOf(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString notRegularFile(fs::Kind kind) {
    switch (kind) {
    case fs::Kind::Fifo:
        return QStringLiteral("a FIFO, not a regular file; refused");
    case fs::Kind::Device:
        return QStringLiteral("a device, not a regular file; refused");
    case fs::Kind::Folder:
        return QStringLiteral("a folder, not a regular file; refused");
    case fs::Kind::Socket:
        return QStringLiteral("a socket, not a regular file; refused");
    default:
        return QStringLiteral("not a regular file; refused");
    }
}

bool writeStateFile(const QString& path, const QByteArray& bytes, bool othersRead) {
    const QByteArray target = QFile::encodeName(path);
    // mkostemp replaces the six X characters with a unique suffix and creates the file exclusively
    // with mode 0600. The temporary sits beside the target, so the rename stays on one file
    // system.
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written =
        (!othersRead || fchmod(fd, 0644) == 0) && writeAll(fd, bytes.constData(), bytes.size());
    const bool closed = ::close(fd) == 0;
    // Any failed step removes the temporary. The target then keeps its old content, and errno from
    // the failing step survives the unlink.
    if (!written || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        const int why = errno;
        ::unlink(temp.constData());
        errno = why; // for the caller's message
        return false;
    }
    return true;
}

bool readRegularFile(const QString& path, qsizetype maxSize, QByteArray& out, bool& present,
                     QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    fs::Status st;
    // fs::status gives 0 when the name resolves, otherwise an error number.
    const int missing = fs::status(path, &st);
    present = missing == 0;
    if (!present) {
        // A dangling symbolic link is a missing file too.
        if (missing == ENOENT)
            return true;
        return fail(reasonOf(missing));
    }
    if (st.kind != fs::Kind::Regular)
        return fail(notRegularFile(st.kind));
    // Without blocking: the name may have been given to a FIFO since the look.
    fs::File file;
    if (const int err = file.open(path, fs::File::Mode::Read); err != 0)
        return fail(reasonOf(err));
    // The open descriptor is checked again, because the name may now lead to something other than
    // what was looked at.
    if (const int err = file.status(&st); err != 0)
        return fail(reasonOf(err));
    if (st.kind != fs::Kind::Regular)
        return fail(notRegularFile(st.kind));
    // One byte more than allowed tells a longer file without reading it whole.
    QByteArray bytes(std::min<qint64>(std::max<qint64>(st.size, 0), maxSize) + 1,
                     Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        qint64 n = 0;
        // Each read is positional at offset `got`, so a short read simply continues where it
        // stopped.
        if (const int err = file.readAt(bytes.data() + got, bytes.size() - got, got, &n); err != 0)
            return fail(reasonOf(err));
        if (n == 0)
            break;
        // For example, with a reported size of 10 and maxSize 1000, a file that grew fills the
        // 11-byte buffer. The buffer then doubles to 22, 44 and so on, but never past 1001.
        got += n;
        // A file that grew since the look is read on up to the bound.
        if (got == bytes.size() && bytes.size() <= maxSize)
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxSize + 1));
    }
    // `got` can pass maxSize only by filling the extra byte. With maxSize 64, a 100-byte file
    // stops after 65 bytes and is refused. A 64-byte file ends with a zero read at 64.
    if (got > maxSize)
        return fail(QStringLiteral("longer than %1 bytes").arg(maxSize));
    bytes.truncate(got);
    out = bytes;
    return true;
}

bool readStateFile(const QString& path, qsizetype size, QByteArray& out, bool& present,
                   QString* error) {
    QByteArray bytes;
    if (!readRegularFile(path, size, bytes, present, error))
        return false;
    if (!present)
        return true;
    // A file of the wrong size is refused, with both counts in the message.
    if (bytes.size() != size) {
        if (error)
            *error = QStringLiteral("%1: %2 bytes, where the chip has %3")
                         .arg(path)
                         .arg(bytes.size())
                         .arg(size);
        return false;
    }
    out = bytes;
    return true;
}

bool readStateFileInto(const QString& path, QByteArray& into, QStringList* errors) {
    QByteArray bytes;
    bool present = false;
    QString why;
    // The current size of `into` is the size the file must have, so the caller sizes the buffer to
    // the chip first.
    if (!readStateFile(path, into.size(), bytes, present, &why)) {
        if (errors)
            errors->append(why);
        return false;
    }
    if (present)
        into = bytes;
    return true;
}

StateFileQueue::StateFileQueue(QString folder, Tell tell, Write write)
    : folder_(std::move(folder)), tell_(std::move(tell)), write_(std::move(write)) {
    // The thread starts in the body, after every member is built, because serve() takes the mutex
    // at once.
    thread_ = std::thread([this] { serve(); });
}

StateFileQueue::~StateFileQueue() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Failed files return to pending_ before stop_ is set. serve() returns only when pending_
        // is empty, so they get one last try before the join.
        retryFailed();
        stop_ = true;
    }
    work_.notify_all();
    thread_.join();
}

uint64_t StateFileQueue::put(const QString& name, QList<QByteArray> parts) {
    uint64_t ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Newer bytes replace what waits, also what waits to be tried again.
        failed_.remove(name);
        // Dropping the failed entry first keeps a later retryFailed() from putting stale bytes
        // over these newer ones.
        pending_.insert(name, std::move(parts));
        // The ticket counts every put. A batch is dealt with once serve() has taken it with a
        // ticket at least this high.
        ticket = ++queued_;
    }
    work_.notify_one();
    return ticket;
}

bool StateFileQueue::waitDealtWith(uint64_t ticket, std::chrono::steady_clock::time_point until) {
    // A lock-free check through the atomic, for when the work is already done.
    if (dealtWith(ticket))
        return true;
    std::unique_lock<std::mutex> lock(mutex_);
    return dealt_.wait_until(lock, until, [&] { return dealtWith(ticket); });
}

bool StateFileQueue::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The failed files are queued now instead of at retryAt_. The ticket bump inside retryFailed()
    // makes the wait below cover them.
    retryFailed();
    const uint64_t ticket = queued_;
    work_.notify_one();
    // A file that fails again still counts as dealt with, so this returns after one attempt and
    // reports it through failed_.
    dealt_.wait(lock, [&] { return dealtWith(ticket); });
    return failed_.isEmpty();
}

QStringList StateFileQueue::unwritten() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A file that is being written and is also queued again is listed once.
    QStringList names = writing_;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (!names.contains(it.key()))
            names.append(it.key());
    }
    return names;
}

void StateFileQueue::retryFailed() {
    if (failed_.isEmpty())
        return;
    for (auto it = failed_.cbegin(); it != failed_.cend(); ++it)
        pending_.insert(it.key(), it.value());
    failed_.clear();
    // The retried files get a ticket of their own, so finish() and waiters can tell when they have
    // been tried.
    ++queued_;
}

void StateFileQueue::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (pending_.isEmpty()) {
            if (stop_)
                return;
            if (failed_.isEmpty()) {
                // With nothing failed, the wait has no deadline. Otherwise the wait times out at
                // retryAt_ and the failed files are queued again.
                work_.wait(lock, [&] { return stop_ || !pending_.isEmpty(); });
            } else if (!work_.wait_until(lock, retryAt_,
                                         [&] { return stop_ || !pending_.isEmpty(); })) {
                retryFailed();
            }
            continue;
        }
        // The whole pending map is taken at once. A file put during the write waits in pending_
        // for the next round.
        const Files files = std::exchange(pending_, {});
        // The ticket is read under the same lock as the snapshot, so every put up to it is in this
        // batch or an earlier one.
        const uint64_t ticket = queued_;
        writing_ = files.keys();
        lock.unlock();
        Files failed;
        QStringList told;
        writeAll(files, failed, told);
        // Told before the files count as dealt with: a reply that waited for them comes after.
        if (tell_) {
            for (const QString& text : told)
                tell_(text);
        }
        lock.lock();
        // Keeping only files with no newer bytes drops stale content, because the newer bytes in
        // pending_ are written next.
        for (auto it = failed.cbegin(); it != failed.cend(); ++it) {
            // Unless newer bytes came meanwhile, these are tried again.
            if (!pending_.contains(it.key()))
                failed_.insert(it.key(), it.value());
        }
        if (!failed.isEmpty())
            retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
        writing_.clear();
        // dealtWith_ advances only after the failures are recorded, so a waiter that sees its
        // ticket also sees them in failed_.
        dealtWith_ = ticket;
        dealt_.notify_all();
    }
}

void StateFileQueue::writeAll(const Files& files, Files& failed, QStringList& told) {
    // Only a folder that was made successfully is remembered. After a failure, each file fails on
    // its own and the folder is tried again in the next batch.
    if (!folderMade_)
        folderMade_ = makeStateFolder(folder_);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QByteArray bytes;
        for (const QByteArray& p : it.value())
            bytes += p;
        const QString path = QDir(folder_).filePath(it.key());
        QString why;
        bool ok = false;
        if (write_) {
            ok = write_(path, bytes, &why);
        } else {
            ok = writeStateFile(path, bytes);
            if (!ok)
                why = QStringLiteral("%1: %2").arg(path, reasonOf(errno));
        }
        // Each file's trouble is told once, and its end.
        const bool wasFailing = failing_.contains(it.key());
        // failing_ is used only on this thread, so it needs no lock. For example, a file that
        // fails three times and then succeeds produces one "cannot save" and one "saved again".
        if (ok && wasFailing) {
            failing_.remove(it.key());
            told.append(QStringLiteral("%1: saved again").arg(path));
        } else if (!ok) {
            failed.insert(it.key(), it.value());
            if (!wasFailing) {
                failing_.insert(it.key());
                told.append(QStringLiteral("cannot save %1; trying again").arg(why));
            }
        }
    }
}

StateWriter::StateWriter(QString folder) : folder_(std::move(folder)) {}

StateWriter::StateWriter(StateFileQueue& queue) : queue_(&queue) {}

bool StateWriter::unchanged(const QString& name, const QList<QByteArray>& parts,
                            int compared) const {
    const auto it = queued_.constFind(name);
    if (it == queued_.constEnd() || it->size() != parts.size())
        return false;
    // -1 compares every part, and a larger count is clipped. The part count must still match for
    // the file to count as unchanged.
    const int n = compared < 0 ? int(parts.size()) : std::min(compared, int(parts.size()));
    for (int i = 0; i < n; ++i) {
        const QByteArray& was = it->at(i);
        const QByteArray& now = parts[i];
        if (was.size() != now.size())
            return false;
        // Equal data pointers with equal sizes mean the same bytes, so the memcmp is skipped.
        if (was.constData() != now.constData() &&
            std::memcmp(was.constData(), now.constData(), size_t(now.size())) != 0)
            return false;
    }
    return true;
}

bool StateWriter::write(const QString& name, const QList<QByteArray>& parts, int compared) {
    if (queue_) {
        if (!unchanged(name, parts, compared)) {
            lastTicket_ = queue_->put(name, parts);
            // queued_ records what was handed over even if the queue later fails to write it. The
            // queue retries it itself, so identical bytes are not handed over again.
            queued_.insert(name, parts);
        }
        // With a queue the result is always true, because a write's outcome comes later through
        // the queue's messages and finish().
        return true;
    }
    // Without a queue, the file is written at once on the caller's thread.
    if (!folderMade_)
        folderMade_ = makeStateFolder(folder_);
    QByteArray bytes;
    for (const QByteArray& p : parts)
        bytes += p;
    return writeStateFile(QDir(folder_).filePath(name), bytes);
}

} // namespace kkm::sim
