#include "IniFile.h"

#include "TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <optional>

namespace kkm {

namespace {

bool isSectionLine(const QString& trimmed, QString* name) {
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits "key = value" into its trimmed parts; false for a line that is no key.
bool splitKeyLine(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return true;
}

// Characters that would end the value's line (CR, LF) or its text in a Windows reader (NUL) are
// written as the escape byte 98h (a byte Windows-1251 leaves unassigned, never typed) and two
// upper-case hexadecimal digits; the escape byte itself is written twice. Nothing else is
// changed, so that every other value, backslashes of paths included, reads as it always did.
constexpr char16_t kEscape = 0x0098;

bool endsValueText(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar(0);
}

QString escapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == QChar(kEscape))
            out.append(QChar(kEscape)).append(QChar(kEscape));
        else if (endsValueText(c))
            out.append(QChar(kEscape))
                .append(QStringLiteral("%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper());
        else
            out.append(c);
    }
    return out;
}

int escapeDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// An escape byte that does not start one of the forms above is kept as it stands.
QString unescapeValue(const QString& value) {
    if (!value.contains(QChar(kEscape)))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QChar(kEscape) && i + 1 < value.size()) {
            if (value[i + 1] == QChar(kEscape)) {
                out.append(QChar(kEscape));
                ++i;
                continue;
            }
            const int hi = i + 2 < value.size() ? escapeDigit(value[i + 1]) : -1;
            const int lo = hi >= 0 ? escapeDigit(value[i + 2]) : -1;
            if (lo >= 0 && endsValueText(QChar(char16_t(hi * 16 + lo)))) {
                out.append(QChar(char16_t(hi * 16 + lo)));
                i += 2;
                continue;
            }
        }
        out.append(value[i]);
    }
    return out;
}

QString unquote(const QString& v) {
    if (v.size() >= 2 &&
        ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
        return v.mid(1, v.size() - 2);
    return v;
}

QString storedValue(const QString& v) {
    return unescapeValue(unquote(v));
}

struct Found {
    qsizetype sectionLine = -1; // line of the [section] header
    qsizetype lastLine = -1;    // last key line of the section (or the header)
    qsizetype keyLine = -1;
    QString value;
};

Found find(const QStringList& lines, const QString& section, const QString& key) {
    Found f;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        QString name;
        if (isSectionLine(t, &name)) {
            if (inSection)
                break; // only the first section of that name counts
            if (sameName(name, section)) {
                inSection = true;
                f.sectionLine = i;
                f.lastLine = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        QString k, v;
        if (splitKeyLine(lines[i], &k, &v)) {
            f.lastLine = i;
            if (f.keyLine < 0 && sameName(k, key)) {
                f.keyLine = i;
                f.value = storedValue(v);
            }
        } else if (!t.isEmpty()) {
            f.lastLine = i;
        }
    }
    return f;
}

std::optional<int> parseInt(const QString& s) {
    bool ok = false;
    int v;
    if (s.startsWith(u'$'))
        v = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// The program's reporter of files that cannot be read, and what it was last told of each file.
struct ReadFailures {
    std::mutex lock;
    std::function<void(const QString&)> reporter;
    QHash<QString, QString> told;
};

ReadFailures& readFailures() {
    static ReadFailures failures;
    return failures;
}

} // namespace

void IniFile::setReadFailureReporter(std::function<void(const QString& message)> reporter) {
    ReadFailures& r = readFailures();
    const std::lock_guard<std::mutex> hold(r.lock);
    r.reporter = std::move(reporter);
    r.told.clear();
}

bool IniFile::loadLines(QStringList* lines, QString* reason) const {
    lines->clear();
    if (!QFileInfo::exists(path_))
        return true;
    QByteArray bytes;
    if (!readWholeFile(path_, &bytes, reason, kMaxIniFileSize))
        return false;
    // CR LF, LF and CR alone all end a line.
    QString text = decodeDiskText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    *lines = text.split(u'\n');
    if (!lines->isEmpty() && lines->last().isEmpty())
        lines->removeLast();
    return true;
}

QStringList IniFile::readLines() const {
    QStringList lines;
    QString reason;
    const bool ok = loadLines(&lines, &reason);
    ReadFailures& r = readFailures();
    std::function<void(const QString&)> report;
    {
        const std::lock_guard<std::mutex> hold(r.lock);
        if (ok) {
            r.told.remove(path_);
        } else if (r.reporter && r.told.value(path_) != reason) {
            r.told.insert(path_, reason);
            report = r.reporter;
        }
    }
    // Told outside the lock: a message box runs the event loop, which may read the file again.
    if (report)
        report(QStringLiteral("Не удалось прочитать файл %1: %2")
                   .arg(QDir::toNativeSeparators(path_), reason));
    return lines;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Found f = find(readLines(), section, key);
    return f.keyLine >= 0 ? f.value : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const Found f = find(readLines(), section, key);
    if (f.keyLine < 0)
        return def;
    return parseInt(f.value).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::toInteger(const QString& value, int* number) {
    const std::optional<int> v = parseInt(value);
    if (v)
        *number = *v;
    return v.has_value();
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return find(readLines(), section, key).keyLine >= 0;
}

QStringList IniFile::ReadSection(const QString& section) const {
    const QStringList lines = readLines();
    const Found f = find(lines, section, QString());
    QStringList keys;
    if (f.sectionLine < 0)
        return keys;
    for (qsizetype i = f.sectionLine + 1; i <= f.lastLine && i < lines.size(); ++i) {
        QString k, v;
        if (splitKeyLine(lines[i], &k, &v))
            keys.append(k);
    }
    return keys;
}

namespace {

bool isEdgeOfValue(QChar c) {
    return c.isSpace() || c == u'"' || c == u'\'';
}

// A value that the readers would trim or unquote goes inside one pair of quotes, which they strip;
// the characters that would end its line are escaped.
QString quotedForFile(const QString& value) {
    const QString text = escapeValue(value);
    if (!text.isEmpty() && (isEdgeOfValue(text.front()) || isEdgeOfValue(text.back())))
        return u'"' + text + u'"';
    return text;
}

// A section or key name that would end its line, or a key that would end at its equals sign,
// cannot be written so that it reads back: the caller is told.
bool validName(const QString& section, const QString& key, QString* reason) {
    const auto breaksLine = [](const QString& name) {
        return std::any_of(name.cbegin(), name.cend(), endsValueText);
    };
    if (breaksLine(section) || section.contains(u']') || section.trimmed().isEmpty()) {
        *reason = QStringLiteral("недопустимое имя раздела \"%1\"").arg(section.simplified());
        return false;
    }
    if (breaksLine(key) || key.contains(u'=') || key.trimmed().isEmpty() ||
        key.trimmed().startsWith(u';') || key.trimmed().startsWith(u'[')) {
        *reason = QStringLiteral("недопустимое имя параметра \"%1\"").arg(key.simplified());
        return false;
    }
    return true;
}

void putEntry(QStringList& lines, const QString& section, const QString& key,
              const QString& value) {
    const Found f = find(lines, section, key);
    const QString entry = key + u'=' + quotedForFile(value);
    if (f.keyLine >= 0) {
        lines[f.keyLine] = entry;
    } else if (f.sectionLine >= 0) {
        lines.insert(f.lastLine + 1, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(entry);
    }
}

} // namespace

bool IniFile::writeLines(const QStringList& lines) {
    QString text = lines.join(QLatin1String("\r\n"));
    text.append(QLatin1String("\r\n"));
    return writeTextFileAtomic(path_, text, &error_, access_);
}

// A file that exists but cannot be read is not replaced: what it holds would be lost.
bool IniFile::update(const QList<Entry>& entries) {
    error_.clear();
    for (const Entry& e : entries) {
        if (!validName(e.section, e.key, &error_))
            return false;
    }
    QStringList lines;
    if (!loadLines(&lines, &error_))
        return false;
    for (const Entry& e : entries)
        putEntry(lines, e.section, e.key, e.value);
    return writeLines(lines);
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    return update({{section, key, value}});
}

bool IniFile::WriteStrings(const QList<Entry>& entries) {
    return update(entries);
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace kkm
