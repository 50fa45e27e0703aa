#pragma once

#include <QString>

#include <cstdint>

// The operations on files and folders that the suite asks of the operating system, in its own
// terms. One back-end per system implements them in a file of its own (PosixFileSystem.cpp); the
// rules built on them (checked writes, the guard's folders and locks) stay above, the same for
// every system.
//
// Every operation that can fail gives 0, else the system's error number as <cerrno> names it
// (ENOENT, EACCES, ENOSPC, EWOULDBLOCK...), for fileErrorReason().
namespace kkm::fs {

// What a name on disk stands for.
enum class Kind { Regular, Folder, Fifo, Device, Socket, Other };

// A file's or folder's status.
struct Status {
    Kind kind = Kind::Other;
    qint64 size = 0;
    // The owner's and the group's ids.
    uint32_t owner = 0;
    uint32_t group = 0;
    // The rights: read, write and run for owner, group and others, and the three special bits
    // (07777).
    uint32_t rights = 0;
    // How many names the file has.
    qint64 links = 0;
    // Which file it is on which disk: two names or opens of one file give the same pair.
    uint64_t device = 0;
    uint64_t file = 0;
};

// The status of what `path` names, through symbolic links.
int status(const QString& path, Status* st);
// The status of the name `path` itself: a symbolic link is told as Kind::Other.
int nameStatus(const QString& path, Status* st);
// A new folder with `rights`, less what the process's mask of new rights takes; EEXIST when the
// name is taken.
int makeFolder(const QString& path, uint32_t rights);
// Gives what `path` names exactly `rights`.
int setRights(const QString& path, uint32_t rights);
// 0 when this process may write what `path` names.
int mayWrite(const QString& path);
// Renames `from` to `to`, replacing a file `to` in one step.
int rename(const QString& from, const QString& to);
// Removes the name of a file.
int remove(const QString& path);
// The user this process acts as, as Status::owner gives it.
uint32_t currentUser();

// An open file or folder, closed when it goes.
class File {
public:
    enum class Mode {
        // An existing file, for reading; opening waits for nothing (a FIFO, a device) and takes
        // no terminal as the process's own.
        Read,
        // An existing file, for reading and writing, opened as Read.
        ReadWrite,
        // A new file for reading and writing, with `rights` less the mask: never one that was
        // there (EEXIST), never through a symbolic link.
        CreateNew,
        // An existing file or a new one (as CreateNew), for reading and writing; never through a
        // symbolic link.
        OpenOrCreate,
        // A folder, for its status, its rights and its sync; ENOTDIR for anything else.
        Folder,
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes what was open first.
    int open(const QString& path, Mode mode, uint32_t rights = 0);
    bool isOpen() const { return handle_ != kClosed; }
    // The error a close reports (a write the disk took back); 0 when nothing was open.
    int close();

    int status(Status* st) const;
    // Up to `count` bytes at `at`; `*got` is how many (0 at the end).
    int readAt(char* data, qint64 count, qint64 at, qint64* got) const;
    // All `count` bytes at `at`; a write that takes no byte is a full disk (ENOSPC). A failure may
    // leave part of the bytes written.
    int writeAt(const char* data, qint64 count, qint64 at) const;
    // Makes the file `size` bytes long.
    int resize(qint64 size) const;
    // Returns once what was written is on the disk.
    int sync() const;
    // Gives the file `group`, its owner kept.
    int setGroup(uint32_t group) const;
    int setRights(uint32_t rights) const;
    // An exclusive lock on the file for this open, not waiting: EWOULDBLOCK while another open
    // (of this process or another) holds one. It goes with the close, and with the process.
    int lock() const;

private:
    // The system's handle of the open file: a descriptor on POSIX.
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed;
};

} // namespace kkm::fs
