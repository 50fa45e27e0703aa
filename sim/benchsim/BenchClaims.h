#pragma once

#include "core/port/FileSystem.h"

#include <QString>

namespace kkm::sim {

// What benchsim takes for itself before it touches a state file or a port: the port of the
// program folder it serves, and its state folder. Each is held by an exclusive lock on a lock file
// (flock, as run.sh takes the port's), which the kernel drops with the process however it ends.
// The holder notes in the file who it is, in the lines run.sh writes (scripts/bench-port.sh):
//   program=<the program run.sh opened>  runsh=<run.sh's process>  bench=<benchsim's process>

// A lock file's note.
struct LockNote {
    QString program;
    qint64 runsh = 0;
    qint64 bench = 0;
};

// Whether `pid` is a running benchsim (the name it was started by, as run.sh looks at it).
bool isLiveBench(qint64 pid);

// An exclusive lock on a lock file, taken without waiting, and the holder's note in it.
class HeldLock {
public:
    enum class Result { Taken, Busy, Failed };

    HeldLock() = default;
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Opens (makes, with `rights`) and locks `path`. Taken and Busy leave the file open for
    // note(); Failed gives why in `error`.
    Result take(const QString& path, uint32_t rights, QString& error);
    // The note in the file. A holder that has just taken the lock writes it a moment later: with
    // the lock `busy`, a note without its last line (bench=) is read again for up to a second.
    LockNote note(bool busy) const;
    // Writes `note` over the file's text while the lock is held; false when the disk refused it.
    bool write(const LockNote& note);
    // Lets the lock go, the note cleared first when this lock wrote one (the file stays, as
    // run.sh leaves it).
    void release();

private:
    fs::File file_;
    bool noted_ = false;
};

// The port <folder>/ports/com<N> for one bench. It is refused while another holds its lock file
// (ports/comN.lock): a run.sh, unless it is the one that started this bench, or a bench started
// on its own; and while the note names a bench that still runs (one that outlived its run.sh).
// A bench started on its own holds the lock itself and notes itself in it, so that run.sh and
// other benches know it; it clears the note as it stops.
class PortClaim {
public:
    // False with `error` naming who holds the port, in run.sh's words.
    bool take(const QString& folder, int port, QString& error);

private:
    HeldLock lock_;
};

// The state folder for one bench, made (this user's alone) when missing: refused while another
// bench holds the lock file in it, naming its process, until that bench has written its last
// change and let go.
class StateClaim {
public:
    // Empty `folder`: nothing to take.
    bool take(const QString& folder, QString& error);

private:
    HeldLock lock_;
};

// The port and the state folder of one bench, taken before it reads or writes anything there.
struct BenchClaims {
    // False with `error` naming the one refused and why.
    bool take(const QString& folder, int port, const QString& state, QString& error) {
        return port_.take(folder, port, error) && state_.take(state, error);
    }

private:
    PortClaim port_;
    StateClaim state_;
};

} // namespace kkm::sim
