#include "SettingsFile.h"

#include "core/text/IniFile.h"
#include "core/text/TextFile.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace kkm::preset {

namespace {

const QString Common = QStringLiteral("Common");
const QString Cashiers = QStringLiteral("Cashiers");
const QString Sections = QStringLiteral("Sections");
const QString Passwords = QStringLiteral("Passwords");
const QString Check = QStringLiteral("Check");

QString numbered(const char* name, int n) {
    return QString::fromLatin1(name).replace(QLatin1Char('#'), QString::number(n));
}

// Every key of the file in writing order, with its default when read.
template <typename Visitor, typename S> void visitKeys(S& s, const PresetProfile& p, Visitor& v) {
    v.integer(Common, "NetMode", s.NetMode, 0);
    v.integer(Common, "DiscEnabled", s.DiscEnabled, 0);
    v.integer(Common, "LockFreeSum", s.LockFreeSum, 0);
    v.integer(Common, "SaleMode", s.SaleMode, 0);
    v.floating(Common, "LimitSum", s.LimitSum, 1000000.0);
    v.integer(Common, "StationNo", s.StationNo, 1);
    v.boolean(Cashiers, "CashEnabled", s.CashEnabled);
    for (int k = 0; k < kCashiers; ++k)
        v.boolean(Cashiers, numbered("Cash#Stat", k + 1), s.CashStat[k]);
    v.boolean(Sections, "SectEnabled", s.SectEnabled);
    for (int k = 0; k < kSections; ++k)
        v.boolean(Sections, numbered("Sect#Nsp", k + 1), s.SectNsp[k]);
    for (int k = 0; k < kSections; ++k)
        v.rate(Sections, numbered("Sect#NdsValue", k + 1), s.SectNdsValue[k]);
    v.rate(Sections, "NspValue", s.NspValue);
    for (int k = 0; k < kCashiers; ++k)
        v.integer(Passwords, numbered("Cash#Pass", k + 1), s.CashPass[k], 0);
    v.integer(Passwords, "Adm1Pass", s.Adm1Pass, 0);
    v.integer(Passwords, "Adm2Pass", s.Adm2Pass, 0);
    v.integer(Passwords, "TehnPass", s.TehnPass, 0);
    v.integer(Check, "Duplicate", s.Duplicate, 0);
    v.integer(Check, "PrintCode", s.PrintCode, 0);
    v.integer(Check, "Bright", s.Bright, 4);
    if (p.printType)
        v.integer(Check, "PrintType", s.PrintType, 1);
    else
        v.integer(Check, "Height", s.Height, 1);
    for (int n = 0; n < kHeaderLines; ++n) {
        v.boolean(Check, numbered("TittleAttr#", n + 1), s.Tittle[n].Attr);
        v.text(Check, numbered("TittleText#", n + 1), s.Tittle[n].Text);
    }
    for (int n = 0; n < kFooterLines; ++n) {
        v.boolean(Check, numbered("BottomAttr#", n + 1), s.Bottom[n].Attr);
        v.text(Check, numbered("BottomText#", n + 1), s.Bottom[n].Text);
    }
}

QLocale numbersOf(const QLocale& regional) {
    QLocale locale = regional;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

struct Writer {
    explicit Writer(const QLocale& regional) : locale(numbersOf(regional)) {}
    QLocale locale;
    QList<IniFile::Entry> entries;

    void put(const QString& section, const QString& key, const QString& value) {
        entries.append({section, key, value});
    }
    void integer(const QString& sec, const QString& key, int value, int) {
        put(sec, key, QString::number(value));
    }
    void boolean(const QString& sec, const QString& key, bool value) {
        put(sec, key, value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void floating(const QString& sec, const QString& key, double value, double) {
        put(sec, key, locale.toString(value, 'f', QLocale::FloatingPointShortest));
    }
    void rate(const QString& sec, const QString& key, double value) {
        floating(sec, key, value, 0.0);
    }
    void text(const QString& sec, const QString& key, const QString& value) {
        put(sec, key, value);
    }
};

// Reads every key of the table and notes each one that took its default: missing, or not a number
// where a number is expected.
struct Reader {
    Reader(const IniFile& file, const QLocale& regional) : ini(file), locale(numbersOf(regional)) {}
    const IniFile& ini;
    QLocale locale;
    QHash<QString, QStringList> keysOf; // the keys each section holds
    QStringList defaulted;
    int found = 0;

    // The key's value as the profile functions give it, or none (noted) when the file does not
    // hold it.
    std::optional<QString> value(const QString& sec, const QString& key) {
        auto it = keysOf.find(sec);
        if (it == keysOf.end())
            it = keysOf.insert(sec, ini.ReadSection(sec));
        if (!it->contains(key, Qt::CaseInsensitive)) {
            defaulted.append(key);
            return std::nullopt;
        }
        ++found;
        return ini.ReadString(sec, key, QString());
    }
    template <typename T> void takeDefault(const QString& key, T& field, T def) {
        if (defaulted.isEmpty() || defaulted.last() != key)
            defaulted.append(key);
        field = def;
    }

    // A decimal number too large for an integer reads as the nearest end of the range, so that
    // the control shows its bound; other forms are read as the profile functions read them.
    void integer(const QString& sec, const QString& key, int& field, int def) {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const std::optional<QString> read = value(sec, key);
        if (!read)
            return takeDefault(key, field, def);
        const QString text = read->trimmed();
        if (!decimal.match(text).hasMatch()) {
            if (!IniFile::toInteger(text, &field))
                takeDefault(key, field, def);
            return;
        }
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        const bool negative = text.startsWith(u'-');
        const qlonglong wide = ok ? v : (negative ? LLONG_MIN : LLONG_MAX);
        field = static_cast<int>(std::clamp<qlonglong>(wide, INT_MIN, INT_MAX));
    }
    void boolean(const QString& sec, const QString& key, bool& field) {
        int n = 0;
        integer(sec, key, n, 0);
        field = n != 0;
    }
    void floating(const QString& sec, const QString& key, double& field, double def) {
        // "nan" and "inf" are not numbers here; a number too large for a double reads as
        // infinite, which the control shows as its bound.
        const std::optional<QString> read = value(sec, key);
        if (!read)
            return takeDefault(key, field, def);
        bool ok = false;
        const double v = locale.toDouble(read->trimmed(), &ok);
        if (ok && std::isfinite(v))
            field = v;
        else if (!ok && std::isinf(v))
            field = v;
        else
            takeDefault(key, field, def);
    }
    // Rates are whole per cent: a fraction in a file is taken to the nearest whole number.
    void rate(const QString& sec, const QString& key, double& field) {
        floating(sec, key, field, 0.0);
        if (std::isfinite(field))
            field = std::round(field);
    }
    void text(const QString& sec, const QString& key, QString& field) {
        field = lineText(value(sec, key).value_or(QString()));
    }
};

} // namespace

bool saveSettingsFile(const QString& path, const TKkmSettings& s, const PresetProfile& p,
                      QString* error, const QLocale& regional) {
    Writer w(regional);
    visitKeys(s, p, w);
    IniFile ini(path, FileAccess::OwnerOnly); // the file holds the passwords
    if (ini.WriteStrings(w.entries))
        return true;
    if (error)
        *error = ini.lastError();
    return false;
}

SettingsFileRead loadSettingsFile(const QString& path, const PresetProfile& p,
                                  const TKkmSettings& current, const QLocale& regional) {
    SettingsFileRead read;
    read.settings = current;
    // A file that cannot be read is told here, once, rather than by every key.
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, &read.error, kMaxIniFileSize))
        return read;
    TKkmSettings s = current;
    const IniFile ini(path);
    Reader r(ini, regional);
    visitKeys(s, p, r);
    if (r.found == 0)
        return read; // no settings: the window keeps what it shows
    clampToControls(s);
    read.settings = s;
    read.holdsSettings = true;
    read.defaulted = r.defaulted;
    return read;
}

QString withSettingsExtension(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + kSettingsExtension;
}

} // namespace kkm::preset
