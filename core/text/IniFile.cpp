#include "IniFile.h"

#include "CodePage.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <optional>

namespace kkm {

namespace {

// The Windows profile functions trim blanks and tabs, nothing else (a no-break space stays).
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimBlanks(QStringView s) {
    qsizetype from = 0, to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.sliced(from, to - from).toString();
}

bool isSectionLine(const QString& trimmed, QString* name) {
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    if (name)
        *name = trimBlanks(QStringView(trimmed).sliced(1, close - 1));
    return true;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits "key = value" into its trimmed parts; false for a line that is no key.
bool splitKeyLine(const QString& line, QString* key, QString* value) {
    const QString t = trimBlanks(line);
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = trimBlanks(QStringView(t).left(eq));
    *value = trimBlanks(QStringView(t).sliced(eq + 1));
    return true;
}

// Characters that would end the value's line (CR, LF) or its text in a Windows reader (NUL) are
// written as the byte 98h (which Windows-1251 leaves unassigned, so it is never typed), a letter
// and 98h again: "0" for NUL, "n" for LF, "r" for CR, and "e" for the character of 98h itself.
// A byte 98h right after an ASCII letter is never valid UTF-8, so a file that holds the escape is
// never taken for UTF-8, whatever letter stands before it. Nothing else is changed, so that every
// other value, backslashes of paths included, reads as it always did.
//
// Earlier files wrote 98h and two upper-case hexadecimal digits ("0A"), and 98h twice for the
// byte itself; these are still read.
constexpr char16_t kEscape = 0x0098;

bool endsValueText(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar(0);
}

char16_t escapeLetter(QChar c) {
    switch (c.unicode()) {
    case 0:
        return u'0';
    case u'\n':
        return u'n';
    case u'\r':
        return u'r';
    case kEscape:
        return u'e';
    default:
        return 0;
    }
}

int escapedOfLetter(QChar letter) {
    switch (letter.unicode()) {
    case u'0':
        return 0;
    case u'n':
        return u'\n';
    case u'r':
        return u'\r';
    case u'e':
        return kEscape;
    default:
        return -1;
    }
}

QString escapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (const char16_t letter = escapeLetter(c))
            out.append(QChar(kEscape)).append(QChar(letter)).append(QChar(kEscape));
        else
            out.append(c);
    }
    return out;
}

int hexDigit(QChar c) {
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
        const qsizetype rest = value.size() - i - 1;
        if (value[i] != QChar(kEscape) || rest < 1) {
            out.append(value[i]);
            continue;
        }
        if (rest >= 2 && value[i + 2] == QChar(kEscape)) {
            if (const int c = escapedOfLetter(value[i + 1]); c >= 0) {
                out.append(QChar(char16_t(c)));
                i += 2;
                continue;
            }
        }
        if (value[i + 1] == QChar(kEscape)) { // earlier files: the byte itself
            out.append(QChar(kEscape));
            ++i;
            continue;
        }
        const int hi = rest >= 2 ? hexDigit(value[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(value[i + 2]) : -1;
        if (lo >= 0 && endsValueText(QChar(char16_t(hi * 16 + lo)))) { // earlier files: "0A"
            out.append(QChar(char16_t(hi * 16 + lo)));
            i += 2;
            continue;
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

// The names asked for are trimmed as the file's names are.
Found find(const QStringList& lines, const QString& askedSection, const QString& askedKey) {
    const QString section = trimBlanks(askedSection);
    const QString key = trimBlanks(askedKey);
    Found f;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = trimBlanks(lines[i]);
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

bool IniFile::loadLines(QStringList* lines, QString* reason, DiskText* read) const {
    lines->clear();
    if (!QFileInfo::exists(path_))
        return true;
    QByteArray bytes;
    if (!readWholeFile(path_, &bytes, reason, kMaxIniFileSize))
        return false;
    DiskText disk = readDiskText(bytes);
    // No INI file of the suite's holds a NUL (its values carry NUL as an escape): a file without a
    // byte-order mark that does is no text of a form read here, UTF-16 without its mark perhaps.
    if ((disk.form == TextForm::Windows1251 || disk.form == TextForm::Utf8) && bytes.contains('\0'))
        disk.exact = false;
    // CR LF, LF and CR alone all end a line.
    QString text = std::move(disk.text);
    if (read)
        *read = disk;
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
    const QString s = trimBlanks(section), k = trimBlanks(key);
    if (breaksLine(section) || section.contains(u']') || s.isEmpty()) {
        *reason = QStringLiteral("недопустимое имя раздела \"%1\"").arg(section.simplified());
        return false;
    }
    if (breaksLine(key) || key.contains(u'=') || k.isEmpty() || k.startsWith(u';') ||
        k.startsWith(u'[')) {
        *reason = QStringLiteral("недопустимое имя параметра \"%1\"").arg(key.simplified());
        return false;
    }
    return true;
}

// A value that holds a character no form of text holds is refused, named by its key.
bool writableValue(const IniFile::Entry& e, QString* reason) {
    const qsizetype at = firstLoneSurrogate(e.value);
    if (at < 0)
        return true;
    *reason = QStringLiteral("значение параметра \"%1\" содержит знак %2, который нельзя записать")
                  .arg(trimBlanks(e.key), characterForMessage(e.value, at));
    return false;
}

void putEntry(QStringList& lines, const QString& askedSection, const QString& askedKey,
              const QString& value) {
    const QString section = trimBlanks(askedSection);
    const QString key = trimBlanks(askedKey);
    const Found f = find(lines, section, key);
    const QString entry = key + u'=' + quotedForFile(value);
    // A key that already holds the value keeps its line as it stands (its blanks, its quotes,
    // the escape of an earlier build), so that its bytes stay what they were.
    if (f.keyLine >= 0 && f.value == value)
        return;
    if (f.keyLine >= 0) {
        lines[f.keyLine] = entry;
    } else if (f.sectionLine >= 0) {
        lines.insert(f.lastLine + 1, entry);
    } else {
        if (!lines.isEmpty() && !trimBlanks(lines.last()).isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(entry);
    }
}

// Each key as the file will hold it reads back as the value written last for it.
bool valuesReadBack(const QStringList& lines, const QList<IniFile::Entry>& entries,
                    QString* reason) {
    QList<const IniFile::Entry*> checked;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const bool later = std::any_of(checked.cbegin(), checked.cend(), [&](const auto* e) {
            return sameName(trimBlanks(e->section), trimBlanks(it->section)) &&
                   sameName(trimBlanks(e->key), trimBlanks(it->key));
        });
        if (later)
            continue;
        checked.append(&*it);
        const Found f = find(lines, it->section, it->key);
        if (f.keyLine < 0 || f.value != it->value) {
            *reason = QStringLiteral("значение параметра \"%1\" не читается так, как записано")
                          .arg(trimBlanks(it->key));
            return false;
        }
    }
    return true;
}

// A line put at the top of a Windows-1251 file whose bytes would otherwise read as UTF-8 ("РІ"
// alone is "в" in UTF-8): its letters make the bytes no UTF-8, and the profile functions, for
// which it is a comment outside every section, do not see it.
const QString kCodePageMark = QStringLiteral("; Кодировка: Windows-1251");
// The first line of a file that gets a UTF-8 byte-order mark: a reader that takes the mark for
// text glues it to this comment, and loses no section or key.
const QString kUtf8Mark = QStringLiteral("; Кодировка: UTF-8");

// The lines of a file about to get a byte-order mark: a comment first, ours in place of the line
// that kept the file Windows-1251.
QStringList withCommentFirst(QStringList lines) {
    if (!lines.isEmpty() && lines.front() == kCodePageMark)
        lines.front() = kUtf8Mark;
    else if (lines.isEmpty() || !trimBlanks(lines.front()).startsWith(u';'))
        lines.prepend(kUtf8Mark);
    return lines;
}

QString joined(const QStringList& lines) {
    QString text = lines.join(QLatin1String("\r\n"));
    text.append(QLatin1String("\r\n"));
    return text;
}

QString utf8Notice(const QString& path, const QString& text) {
    const qsizetype at = firstWithoutCp1251Byte(text);
    const QString why = at >= 0 ? QStringLiteral("знака %1 нет в кодировке Windows-1251")
                                      .arg(characterForMessage(text, at))
                                : QStringLiteral("иначе его текст читался бы искажённым");
    return QStringLiteral("Файл %1 записан в кодировке UTF-8: %2; программы под Windows могут "
                          "прочитать его неверно.")
        .arg(QDir::toNativeSeparators(path), why);
}

} // namespace

// The file is written in the form it came in: UTF-16 and UTF-8 stay what they are, and Windows-1251
// stays Windows-1251 unless it cannot hold the text, which then goes as UTF-8 with a byte-order
// mark (and the user is told, once, at that change). Every form is proven before it is written.
bool IniFile::writeLines(const QStringList& lines, const DiskText& was) {
    if (!was.exact) {
        error_ = QStringLiteral("в файле есть байты, которые не читаются как текст; запись его "
                                "испортила бы");
        return false;
    }
    const QString text = joined(lines);
    QByteArray bytes;
    bool proven = false;
    switch (was.form) {
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
    case TextForm::Utf8WithBom:
    case TextForm::Utf8:
        proven = encodeTextProven(text, was.form, &bytes);
        break;
    case TextForm::Windows1251:
        proven = encodeTextProven(text, TextForm::Windows1251, &bytes) ||
                 (firstWithoutCp1251Byte(text) < 0 &&
                  encodeTextProven(joined(QStringList(kCodePageMark) + lines),
                                   TextForm::Windows1251, &bytes));
        break;
    }
    bool toUtf8 = false;
    if (!proven && (was.form == TextForm::Windows1251 || was.form == TextForm::Utf8)) {
        proven = encodeTextProven(joined(withCommentFirst(lines)), TextForm::Utf8WithBom, &bytes);
        toUtf8 = proven;
    }
    if (!proven) {
        error_ = QStringLiteral("текст содержит знаки, которые нельзя записать");
        return false;
    }
    if (!writeFileAtomic(path_, bytes, &error_, access_))
        return false;
    if (toUtf8)
        tellFileNotice(utf8Notice(path_, text));
    return true;
}

// A file that exists but cannot be read is not replaced: what it holds would be lost.
bool IniFile::update(const QList<Entry>& entries) {
    error_.clear();
    for (const Entry& e : entries) {
        if (!validName(e.section, e.key, &error_) || !writableValue(e, &error_))
            return false;
    }
    QStringList lines;
    DiskText was;
    if (!loadLines(&lines, &error_, &was))
        return false;
    const QStringList before = lines;
    for (const Entry& e : entries)
        putEntry(lines, e.section, e.key, e.value);
    if (!valuesReadBack(lines, entries, &error_))
        return false;
    // A file that already holds every value is left as it is, byte for byte, whatever form its
    // text was taken for and whatever its line ends; one whose bytes are no text stays refused.
    if (lines == before && was.exact && QFileInfo::exists(path_))
        return true;
    return writeLines(lines, was);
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
