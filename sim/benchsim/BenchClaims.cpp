#include "sim/benchsim/BenchClaims.h"

#include "core/port/Folders.h"
#include "sim/bench/StateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace kkm::sim {

namespace {

QByteArray noteText(const LockNote& note) {
    const auto id = [](qint64 pid) { return pid > 0 ? QByteArray::number(pid) : QByteArray(); };
    return "program=" + note.program.toUtf8() + "\nrunsh=" + id(note.runsh) +
           "\nbench=" + id(note.bench) + "\n";
}

// A note is whole once its last line, bench=, has come.
bool wholeNote(const QByteArray& text) {
    return text.endsWith('\n') && (text.startsWith("bench=") || text.contains("\nbench="));
}

LockNote parseNote(const QByteArray& text) {
    LockNote note;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (name == "program")
            note.program = QString::fromUtf8(value);
        else if (name == "runsh")
            note.runsh = value.toLongLong();
        else if (name == "bench")
            note.bench = value.toLongLong();
    }
    return note;
}

qint64 ownPid() {
    return qint64(::getpid());
}

} // namespace

bool isLiveBench(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = cmdline.read(4096).split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(first)).fileName() == QLatin1String("benchsim");
}

HeldLock::Result HeldLock::take(const QString& path, uint32_t rights, QString& error) {
    release();
    if (const int err = file_.open(path, fs::File::Mode::OpenOrCreate, rights); err != 0) {
        error = QStringLiteral("cannot open %1: %2").arg(path, reasonOf(err));
        return Result::Failed;
    }
    fs::Status st;
    if (const int err = file_.status(&st); err != 0 || st.kind != fs::Kind::Regular) {
        error =
            QStringLiteral("%1: %2").arg(path, err != 0 ? reasonOf(err) : notRegularFile(st.kind));
        file_.close();
        return Result::Failed;
    }
    // Made under whatever mask: the note is the holder's to write alone.
    if (st.owner == fs::currentUser() && (st.rights & 07777) != rights)
        (void)file_.setRights(rights);
    if (const int err = file_.lock(); err != 0) {
        if (err == EWOULDBLOCK)
            return Result::Busy;
        error = QStringLiteral("cannot lock %1: %2").arg(path, reasonOf(err));
        file_.close();
        return Result::Failed;
    }
    return Result::Taken;
}

LockNote HeldLock::note(bool busy) const {
    // Only a holder writes it: a lock taken here finds it as it is.
    const int tries = busy ? 500 : 1; // a second at the most
    QByteArray text;
    for (int i = 0; i < tries && file_.isOpen(); ++i) {
        char buf[512];
        qint64 n = 0;
        text = file_.readAt(buf, sizeof buf, 0, &n) == 0 ? QByteArray(buf, qsizetype(n))
                                                         : QByteArray();
        if (wholeNote(text) || i + 1 == tries)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return parseNote(text);
}

bool HeldLock::write(const LockNote& note) {
    // Over the text that was there, then cut to length: a reader never finds the file empty.
    const QByteArray text = noteText(note);
    noted_ = file_.writeAt(text.constData(), text.size(), 0) == 0 && file_.resize(text.size()) == 0;
    return noted_;
}

void HeldLock::release() {
    // The note goes before the lock, as run.sh clears its note after its bench stopped.
    if (noted_)
        (void)write({});
    noted_ = false;
    file_.close();
}

namespace {

// Who holds a port, as run.sh's refusal names them (scripts/bench-port.sh); `runsh` is 0 when no
// run.sh holds the lock.
QString portHolder(const LockNote& note, qint64 runsh) {
    const QString program = note.program.isEmpty() ? QStringLiteral("a program") : note.program;
    const qint64 bench = isLiveBench(note.bench) ? note.bench : 0;
    if (bench && runsh)
        return QStringLiteral("%1 on benchsim (process %2, started by run.sh process %3)")
            .arg(program)
            .arg(bench)
            .arg(runsh);
    if (bench && note.program.isEmpty())
        return QStringLiteral("benchsim (process %1, started on its own; stop it with: kill %1)")
            .arg(bench);
    if (bench)
        return QStringLiteral("benchsim (process %1, left running for %2; stop it with: kill %1)")
            .arg(bench)
            .arg(program);
    if (runsh)
        return QStringLiteral("%1 (run.sh process %2, its bench not started yet or stopped)")
            .arg(program)
            .arg(runsh);
    return program;
}

} // namespace

bool PortClaim::take(const QString& folder, int port, QString& error) {
    const QString ports = QDir(folder).filePath(QStringLiteral("ports"));
    QString failed;
    if (const int err = fs::makeFolders(ports, 0755, &failed); err != 0) {
        error = QStringLiteral("cannot make the folder %1: %2").arg(failed, reasonOf(err));
        return false;
    }
    const QString link = QDir(ports).filePath(QStringLiteral("com%1").arg(port));
    const QString lockPath = link + QStringLiteral(".lock");
    const HeldLock::Result result = lock_.take(lockPath, 0644, error);
    if (result == HeldLock::Result::Failed)
        return false;
    const LockNote note = lock_.note(result == HeldLock::Result::Busy);
    QString holder;
    if (result == HeldLock::Result::Busy) {
        // The run.sh that started this bench holds the port for it, and notes it (at once, or a
        // moment later): no other bench of its.
        const bool otherBench = note.bench != ownPid() && isLiveBench(note.bench);
        if (note.runsh > 0 && note.runsh == qint64(::getppid()) && !otherBench) {
            lock_.release();
            return true;
        }
        holder = portHolder(note, note.runsh);
    } else if (note.bench != ownPid() && isLiveBench(note.bench)) {
        // Free, but a bench that outlived its run.sh still serves the link.
        holder = portHolder(note, 0);
    }
    if (!holder.isEmpty()) {
        lock_.release();
        error = QStringLiteral("COM%1 of this program folder (%2) is in use by %3; a second bench "
                               "there would take the port from under it. Serve this bench on "
                               "another port (--port), or stop that one first")
                    .arg(port)
                    .arg(link, holder);
        return false;
    }
    LockNote own;
    own.bench = ownPid();
    // Who holds the port serves the others' messages and run.sh's look for a bench that outlived
    // its run.sh: a write that fails costs only that, the lock holds.
    (void)lock_.write(own);
    return true;
}

bool StateClaim::take(const QString& folder, QString& error) {
    if (folder.isEmpty())
        return true;
    QString failed;
    if (const int err = fs::makeFolders(folder, 0700, &failed); err != 0) {
        error = QStringLiteral("cannot make the state folder %1: %2").arg(failed, reasonOf(err));
        return false;
    }
    const HeldLock::Result result =
        lock_.take(QDir(folder).filePath(QStringLiteral("benchsim.lock")), 0600, error);
    if (result == HeldLock::Result::Failed)
        return false;
    if (result == HeldLock::Result::Busy) {
        const qint64 holder = lock_.note(true).bench;
        lock_.release();
        error = QStringLiteral("the state folder %1 is in use by %2, which keeps its chips there "
                               "until it has written its last change; wait for it to stop, or "
                               "give this bench another --state")
                    .arg(folder, holder > 0 ? QStringLiteral("benchsim process %1").arg(holder)
                                            : QStringLiteral("another bench"));
        return false;
    }
    LockNote own;
    own.bench = ownPid();
    // Who holds the folder serves only the others' messages: a write that fails costs only that.
    (void)lock_.write(own);
    return true;
}

} // namespace kkm::sim
