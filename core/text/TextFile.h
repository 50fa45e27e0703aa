#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// The forms of text on disk. The suite writes Windows-1251, as on the Windows bench PCs; a file
// edited on Linux may be UTF-8; Windows Notepad's "Unicode" is UTF-16 LE with its byte-order mark.
enum class TextForm { Windows1251, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

// Text as read from disk. `exact` is false when the bytes are not all text of their form (a
// UTF-16 file of odd length, a file with a UTF-8 mark and bytes that are not UTF-8): such a file
// cannot be written back unchanged.
struct DiskText {
    QString text;
    TextForm form = TextForm::Windows1251;
    bool exact = true;
};

// The one rule by which the suite reads text: a byte-order mark decides (UTF-8, UTF-16 LE or BE,
// the mark dropped); otherwise bytes are UTF-8 where unmarkedUtf8Text() takes them for it, and
// Windows-1251 where it does not.
DiskText readDiskText(const QByteArray& bytes);
QString decodeDiskText(const QByteArray& bytes);

// `text` in `form` (with its byte-order mark where the form has one), proven: false when the form
// cannot hold a character of it, or when the bytes would not read back as `text` by the rule
// above (Windows-1251 bytes that happen to be valid UTF-8, "РІ" read as "в").
bool encodeTextProven(const QString& text, TextForm form, QByteArray* bytes);

// Text for disk, every line ending CR LF: Windows-1251 where that reads back as the text, else
// UTF-8 with a byte-order mark, so that no character is lost. False only for text that no form
// holds (a lone surrogate).
bool encodeDiskText(const QString& text, QByteArray* bytes);
QByteArray encodeDiskText(const QString& text);

// The largest files the suite reads. Images of the CPU, the fiscal memory and the external flash
// hold 8, 32, 64 or 128 KB; INI and settings files hold a few KB, the bound leaves a wide margin.
inline constexpr qint64 kMaxImageFileSize = 128 * 1024;
inline constexpr qint64 kMaxIniFileSize = 256 * 1024;

// The reason of a failed file operation for a message, in Russian, from the system's error number.
QString fileErrorReason(int errorNumber);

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
// `text` as encodeDiskText() puts it.
bool writeTextFileAtomic(const QString& path, const QString& text, QString* error = nullptr,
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

// Reads a whole regular file of at most `maxSize` bytes. The file is opened without blocking and
// refused when it is no regular file (a FIFO, a device, a directory) or longer than `maxSize`.
// False (with the reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error = nullptr,
                   qint64 maxSize = kMaxImageFileSize);
// The first `count` bytes of a regular file, fewer when it is shorter; a longer file is no error.
bool readFileStart(const QString& path, qint64 count, QByteArray* bytes, QString* error = nullptr);

} // namespace kkm
