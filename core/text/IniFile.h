#pragma once

#include <QString>
#include <QStringList>

namespace kkm {

// An INI file read and written as the Windows profile functions do: sections and keys compared
// without case, the first of two equal keys wins, values trimmed with one pair of enclosing quotes
// stripped, every other line kept in place through a write. The file is read at each call (settings
// are taken at the moment of use) and written whole and atomically, in Windows-1251 with CR LF.
class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A missing key, an empty value or one that is not a number gives the default. Decimal, or
    // hexadecimal with 0x or $ in front.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any non-zero number is True.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;

    // False when the file could not be written; lastError() says why.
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
    QStringList loadLines() const;
    bool writeLines(const QStringList& lines);
    QString path_;
    QString error_;
};

} // namespace kkm
