#pragma once

#include "CheckedWrite.h"
#include "DiskText.h"
#include "FileErrorText.h"

#include <QByteArray>
#include <QString>

// The suite's files: whole files read within a bound, and text written as the code-page rule puts
// it. The rule (DiskText.h), the checked write (CheckedWrite.h) and the reasons of failures
// (FileErrorText.h) come with this header, so that one include serves a user of files.
namespace kkm {

// The largest files the suite reads. Images of the CPU, the fiscal memory and the external flash
// hold 8, 32, 64 or 128 KB; INI and settings files hold a few KB, the bound leaves a wide margin.
inline constexpr qint64 kMaxImageFileSize = 128 * 1024;
inline constexpr qint64 kMaxIniFileSize = 256 * 1024;

// `text` as encodeDiskText() puts it, written by writeFileAtomic().
bool writeTextFileAtomic(const QString& path, const QString& text, QString* error = nullptr,
                         FileAccess access = FileAccess::Keep);

// Reads a whole regular file of at most `maxSize` bytes. The file is opened without blocking and
// refused when it is no regular file (a FIFO, a device, a directory) or longer than `maxSize`.
// False (with the reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error = nullptr,
                   qint64 maxSize = kMaxImageFileSize);
// The first `count` bytes of a regular file, fewer when it is shorter; a longer file is no error.
bool readFileStart(const QString& path, qint64 count, QByteArray* bytes, QString* error = nullptr);

} // namespace kkm
