#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// Text read from disk: UTF-8 when the bytes are valid UTF-8 with some non-ASCII byte, else
// Windows-1251.
QString decodeDiskText(const QByteArray& bytes);
// Text for disk: Windows-1251, every line ending CR LF.
QByteArray encodeDiskText(const QString& text);

// The largest files the suite reads. Images of the CPU, the fiscal memory and the external flash
// hold 8, 32, 64 or 128 KB; INI and settings files hold a few KB, the bound leaves a wide margin.
inline constexpr qint64 kMaxImageFileSize = 128 * 1024;
inline constexpr qint64 kMaxIniFileSize = 256 * 1024;

// The reason of a failed file operation for a message, in Russian, from the system's error number.
QString fileErrorReason(int errorNumber);

// Who may read a file written. `Keep`: a new file gets the usual rights, an existing one keeps its
// own. `OwnerOnly`: read and write for the owner alone (files that hold passwords).
enum class FileAccess { Keep, OwnerOnly };

// Writes a whole file or leaves the old one untouched; a path that names anything but a regular
// file (a directory, a device, a FIFO) is refused. `error` gets the reason on failure. The bytes
// go to a temporary file beside the target, every write checked, synced to the disk, its size
// checked, then renamed over the target: a byte the disk refuses at the write, the flush or the
// rename is a failure, and the target stays as it was (absent when it was new).
bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                     FileAccess access = FileAccess::Keep);
bool writeTextFileAtomic(const QString& path, const QString& text, QString* error = nullptr,
                         FileAccess access = FileAccess::Keep);

// The stages of a checked file write.
enum class FileWriteStage { Write, Flush, Commit };
// Asked before each stage of every checked file write; a non-zero errno (ENOSPC, EACCES...) makes
// that stage fail as the disk would (at the write, half the bytes are written first). `path` is
// the name the caller gave. An empty function removes it.
using FileWriteFault = std::function<int(const QString& path, FileWriteStage stage)>;
void setFileWriteFaultForTests(FileWriteFault fault);

// Reads a whole regular file of at most `maxSize` bytes. The file is opened without blocking and
// refused when it is no regular file (a FIFO, a device, a directory) or longer than `maxSize`.
// False (with the reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error = nullptr,
                   qint64 maxSize = kMaxImageFileSize);
// The first `count` bytes of a regular file, fewer when it is shorter; a longer file is no error.
bool readFileStart(const QString& path, qint64 count, QByteArray* bytes, QString* error = nullptr);

} // namespace kkm
