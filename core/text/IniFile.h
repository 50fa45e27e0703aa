#pragma once

#include "TextFile.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kkm {

// An INI file read and written as the Windows profile functions do: sections and keys compared
// without case and trimmed of blanks and tabs (the names asked for too), the first of two equal
// keys wins, values trimmed of blanks and tabs with one pair of enclosing quotes stripped, every
// other line kept in place through a write. A key that already holds the value written keeps its
// line as it stands, and a write that changes no value leaves the file's bytes as they were. A
// value that begins or ends with a blank or a quote is written inside quotes, so that it reads back
// as it was, here and there. A value never becomes lines: CR, LF and NUL in it are written escaped
// (the byte 98h, a letter, 98h) and read back as they were. CR LF, LF and CR alone all end a line
// of the file. The file is read at each call (settings are taken at the moment of use) and written
// whole, with CR LF, in the form it came in: Windows-1251 (a new file too), UTF-8, or UTF-16 with
// its byte-order mark. A value that Windows-1251 cannot hold (the rouble sign) makes a Windows-1251
// file UTF-8 with a byte-order mark and a comment for its first line, and the file notice reporter
// (setFileNoticeReporter) is told, with the character named. Every write is proven: the bytes, read
// as this class reads them, give every line meant and every value written, or the write fails.
//
// Reading never fails: a missing file is a file without keys, and one that exists but cannot be
// read (no regular file, longer than kMaxIniFileSize, no access) gives every default and is told
// once, until it reads again, to the reporter the program sets. Writing into such a file fails, so
// that nothing it holds is lost.
class IniFile {
public:
    explicit IniFile(QString path, FileAccess access = FileAccess::Keep)
        : path_(std::move(path)), access_(access) {}

    // Receives "Не удалось прочитать файл <name>: <reason>"; none by default.
    static void setReadFailureReporter(std::function<void(const QString& message)> reporter);

    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A missing key, an empty value or one that is not a number gives the default. Decimal, or
    // hexadecimal with 0x or $ in front.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any non-zero number is True.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // A value as ReadInteger reads it; false for one that is not a number.
    static bool toInteger(const QString& value, int* number);
    QStringList ReadSection(const QString& section) const;

    // False when the file could not be written, or a section or key name could not be written so
    // that it reads back (a line end, "]" in a section, "=" in a key, an empty name); lastError()
    // says why.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    // Several keys in one write, in order, as if written one by one: the file is read once and
    // written once, complete or left as it was.
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    bool WriteStrings(const QList<Entry>& entries);

    QString lastError() const { return error_; }

private:
    // The file's lines; a missing file has none. False with the reason when it cannot be read.
    bool loadLines(QStringList* lines, QString* reason, DiskText* read = nullptr) const;
    QStringList readLines() const;
    bool writeLines(const QStringList& lines, const DiskText& was);
    bool update(const QList<Entry>& entries);
    QString path_;
    FileAccess access_;
    QString error_;
};

} // namespace kkm
