#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// Who may read a new file. `Keep`: the usual rights. `OwnerOnly`: read and write for the owner
// alone (files that hold passwords). A file that exists keeps its owner, group and rights.
enum class FileAccess { Keep, OwnerOnly };

// Writes a whole file or leaves the old one untouched; a path that names anything but a regular
// file (a directory, a device, a FIFO) is refused, and so is a file its owner made read-only.
// `error` gets the reason on failure. A new file, and an existing one of the writer's own with no
// other name, is replaced: the bytes go to a temporary file beside it, every write checked, synced
// to the disk and read back, which is then renamed over the target. Any other file (another
// user's, one with hard links, one in a folder the writer may not change) is written in place, so
// that it keeps its owner, group, rights and links: its old content is first copied beside it (or
// into the temporary folder), the new content written, synced and read back, and only then the
// copy removed; a failure puts the old content back. A byte the disk refuses at the write, the
// flush or the commit is a failure, and the target stays as it was (absent when it was new). A
// temporary file or copy that cannot be removed is named: in the reason of a failure, and to the
// file notice reporter after a successful write.
bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                     FileAccess access = FileAccess::Keep);

// Receives what a file write tells beyond its result, for the user: a temporary file or a copy of
// the old content it could not remove after a successful write (a failed one gives it with its
// reason), a file that had to become UTF-8. None by default.
void setFileNoticeReporter(std::function<void(const QString& message)> reporter);
void tellFileNotice(const QString& message);

// The stages of a checked file write, and the removal of a temporary file or copy it made.
enum class FileWriteStage { Write, Flush, Commit, Remove };
// Asked before each stage of every checked file write; a non-zero errno (ENOSPC, EACCES...) makes
// that stage fail as the disk would (at the write, half the bytes are written first; a removal
// leaves the file where it is). `path` is the name the caller gave. An empty function removes it.
using FileWriteFault = std::function<int(const QString& path, FileWriteStage stage)>;
void setFileWriteFaultForTests(FileWriteFault fault);

} // namespace kkm
