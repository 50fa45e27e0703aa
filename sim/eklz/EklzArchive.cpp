#include "EklzArchive.h"

#include "sim/bench/Bcd.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <tuple>

namespace kkm::sim {

namespace {

QString stampText(const EklzStamp& s) {
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(s.day, 2, 10, QLatin1Char('0'))
        .arg(s.month, 2, 10, QLatin1Char('0'))
        .arg(s.year, 2, 10, QLatin1Char('0'))
        .arg(s.hour, 2, 10, QLatin1Char('0'))
        .arg(s.minute, 2, 10, QLatin1Char('0'));
}

QString money(int64_t kop) {
    return QStringLiteral("%1.%2").arg(kop / 100).arg(kop % 100, 2, 10, QLatin1Char('0'));
}

QString kpkText(uint32_t kpk) {
    return QStringLiteral("%1").arg(kpk, 8, 10, QLatin1Char('0'));
}

const char* const kTotalNames[4] = {"ПРОДАЖИ", "ПОКУПКИ", "ВОЗВРАТЫ ПРОДАЖ", "ВОЗВРАТЫ ПОКУПОК"};

void totalsLines(QStringList& out, const std::array<int64_t, 4>& totals) {
    for (int t = 0; t < 4; ++t)
        out << QStringLiteral("%1 %2")
                   .arg(QString::fromUtf8(kTotalNames[t]), -18)
                   .arg(money(totals[t]));
}

auto dateKey(const EklzStamp& s) {
    return std::make_tuple(s.year, s.month, s.day);
}

// Date bytes year, month, day in BCD from yearAt upward; hour and minute as plain numbers.
void putStamp(QByteArray& p, int yearAt, int timeAt, const EklzStamp& s) {
    p[yearAt] = static_cast<char>(toBcd(s.year));
    p[yearAt + 1] = static_cast<char>(toBcd(s.month));
    p[yearAt + 2] = static_cast<char>(toBcd(s.day));
    p[timeAt] = static_cast<char>(s.hour);
    p[timeAt + 1] = static_cast<char>(s.minute);
}

void putRawStamp(QByteArray& p, int yearAt, int timeAt, const std::array<uint8_t, 5>& raw) {
    for (int i = 0; i < 3; ++i)
        p[yearAt + i] = static_cast<char>(raw[static_cast<size_t>(i)]);
    p[timeAt] = static_cast<char>(raw[3]);
    p[timeAt + 1] = static_cast<char>(raw[4]);
}

} // namespace

QByteArray toCp866(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80)
            out.append(static_cast<char>(u));
        else if (u >= 0x0410 && u <= 0x043F)
            out.append(static_cast<char>(0x80 + (u - 0x0410)));
        else if (u >= 0x0440 && u <= 0x044F)
            out.append(static_cast<char>(0xE0 + (u - 0x0440)));
        else if (u == 0x0401)
            out.append(static_cast<char>(0xF0));
        else if (u == 0x0451)
            out.append(static_cast<char>(0xF1));
        else if (u == 0x2502)
            out.append(static_cast<char>(0xB3));
        else if (u == 0x2500)
            out.append(static_cast<char>(0xC4));
        else
            out.append('?');
    }
    return out;
}

// ---- building ----

void EklzArchive::activate(const EklzStamp& at, uint16_t first) {
    activated = true;
    archiveOpen = true;
    activatedAt = at;
    firstSession = first;
}

EklzSession& EklzArchive::openSession() {
    if (!sessionOpen) {
        EklzSession s;
        s.number = currentSession();
        sessions.push_back(s);
        sessionOpen = true;
    }
    return sessions.back();
}

EklzDocument& EklzArchive::addDocument(int type, int64_t total, const QStringList& tapeLines,
                                       const EklzStamp& at) {
    EklzSession& s = openSession();
    EklzDocument d;
    d.kpk = ++kpkCounter;
    d.type = type & 3;
    d.total = total;
    d.stamp = at;
    d.tapeLines = tapeLines;
    d.page = lastRecordPage() + 1;
    s.totals[static_cast<size_t>(d.type)] += total;
    s.documents.push_back(d);
    return s.documents.back();
}

EklzSession& EklzArchive::closeSession(const EklzStamp& at) {
    EklzSession& s = openSession();
    s.closed = true;
    s.closedAt = at;
    s.closePage = lastRecordPage() + 1;
    sessionOpen = false;
    return s;
}

// ---- reading ----

int EklzArchive::closedSessions() const {
    return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                          [](const EklzSession& s) { return s.closed; }));
}

const EklzSession* EklzArchive::session(int number) const {
    for (const EklzSession& s : sessions) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

const EklzDocument* EklzArchive::document(uint32_t kpk) const {
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents) {
            if (d.kpk == kpk)
                return &d;
        }
    }
    return nullptr;
}

const EklzDocument* EklzArchive::lastDocument() const {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if (!it->documents.empty())
            return &it->documents.back();
    }
    return nullptr;
}

EklzStamp EklzArchive::lastStamp() const {
    EklzStamp s = activatedAt;
    int page = FirstRecordPage;
    for (const EklzSession& ss : sessions) {
        for (const EklzDocument& d : ss.documents) {
            if (d.page > page) {
                page = d.page;
                s = d.stamp;
            }
        }
        if (ss.closed && ss.closePage > page) {
            page = ss.closePage;
            s = ss.closedAt;
        }
    }
    return s;
}

int EklzArchive::lastRecordPage() const {
    int page = FirstRecordPage;
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents)
            page = std::max(page, d.page);
        if (s.closed)
            page = std::max(page, s.closePage);
    }
    return page;
}

uint8_t EklzArchive::flagByte(bool reportWaiting) const {
    uint8_t f = static_cast<uint8_t>(documentType & 3);
    if (activated && archiveOpen)
        f |= FlagBitI;
    if (activated)
        f |= FlagBitF;
    if (reportWaiting)
        f |= FlagBitW;
    if (documentOpen)
        f |= FlagBitD;
    if (sessionOpen)
        f |= FlagBitS;
    if (deviceError)
        f |= FlagBitA;
    f |= damage.flagsSet;
    f &= static_cast<uint8_t>(~damage.flagsCleared);
    return f;
}

QByteArray EklzArchive::page(int n) const {
    QByteArray p(PageSize, '\xFF');
    if (n < 0 || n >= Pages)
        return p;
    if (n == 0 && damage.zeroPageMark)
        p[0] = static_cast<char>(*damage.zeroPageMark);
    if (!activated)
        return p;
    // The recovery page's stamp: kind 1 holds it at 52..56, kind 2 at 14..18.
    const int yearAt = kind == 2 ? 14 : 52;
    const int timeAt = yearAt + 3;
    if (n == 0) {
        p[0] = static_cast<char>(damage.zeroPageMark.value_or(4));
        putStamp(p, 1, 4, activatedAt);
        putBcd(p, 6, number, 5);
        p[26] = static_cast<char>(firstSession >> 8);
        p[27] = static_cast<char>(firstSession & 0xFF);
        if (kind == 1) {
            const int r = lastRecordPage();
            p[240] = static_cast<char>(r >> 8);
            p[241] = static_cast<char>(r & 0xFF);
        }
        return p;
    }
    if (n == 1) {
        // Work area: day, month, year at 3, 2, 1; hour and minute at 4, 5.
        p[0] = 1;
        if (damage.workStamp)
            putRawStamp(p, 1, 4, *damage.workStamp);
        else
            putStamp(p, 1, 4, lastStamp());
        p[6] = static_cast<char>(kpkCounter >> 16);
        p[7] = static_cast<char>(kpkCounter >> 8);
        p[8] = static_cast<char>(kpkCounter);
        return p;
    }
    // Index area from page 8191 down: one record per closed session.
    const int recSize = kind == 2 ? 4 : 3;
    std::vector<int> closePages;
    for (const EklzSession& s : sessions) {
        if (s.closed)
            closePages.push_back(s.closePage);
    }
    const int records = std::max(0, static_cast<int>(closePages.size()) + damage.indexRecordsDelta);
    const int indexBytes = records * recSize;
    const int indexPages = (indexBytes + PageSize - 1) / PageSize;
    if (n > Pages - 1 - indexPages) {
        const int base = (Pages - 1 - n) * PageSize;
        for (int b = 0; b < PageSize && base + b < indexBytes; ++b) {
            const int rec = (base + b) / recSize, at = (base + b) % recSize;
            const int pg = rec < static_cast<int>(closePages.size()) ? closePages[rec] : 0;
            const uint8_t bytes[4] = {static_cast<uint8_t>(pg >> 8), static_cast<uint8_t>(pg),
                                      static_cast<uint8_t>(kind == 2 ? rec & 0xFF : 0x5A), 0xA5};
            p[b] = static_cast<char>(bytes[at]);
        }
        return p;
    }
    // Record pages: the activation record, then documents and session closings.
    auto finish = [&](QByteArray& page) {
        if (n == lastRecordPage() && damage.recoveryStamp)
            putRawStamp(page, yearAt, timeAt, *damage.recoveryStamp);
        return page;
    };
    if (n == FirstRecordPage) {
        p[0] = static_cast<char>(0xA0);
        putStamp(p, yearAt, timeAt, activatedAt);
        return finish(p);
    }
    for (const EklzSession& s : sessions) {
        for (const EklzDocument& d : s.documents) {
            if (d.page != n)
                continue;
            p[0] = static_cast<char>(0xD0 | d.type);
            putBcd(p, 1, d.kpk, 4);
            putBcd(p, 5, static_cast<uint64_t>(std::max<int64_t>(0, d.total)), 6);
            putStamp(p, yearAt, timeAt, d.stamp);
            const QByteArray text = toCp866(d.tapeLines.join(QLatin1Char('\n')));
            for (int i = 0; i < text.size() && 64 + i < PageSize; ++i)
                p[64 + i] = text[i];
            return finish(p);
        }
        if (s.closed && s.closePage == n) {
            p[0] = static_cast<char>(0xC5);
            p[1] = static_cast<char>(s.number >> 8);
            p[2] = static_cast<char>(s.number & 0xFF);
            putStamp(p, yearAt, timeAt, s.closedAt);
            for (int t = 0; t < 4; ++t)
                putBcd(p, 64 + 6 * t, static_cast<uint64_t>(std::max<int64_t>(0, s.totals[t])), 6);
            return finish(p);
        }
    }
    return p;
}

QByteArray EklzArchive::serviceBlock() const {
    QByteArray b(160, '\0');
    const int r = lastRecordPage();
    b[130] = static_cast<char>(r & 0xFF);
    b[131] = static_cast<char>(r >> 8);
    return b;
}

// ---- reports ----

namespace {
QStringList head(const EklzArchive& a) {
    return {QStringLiteral("  ") + a.registerType + QStringLiteral("  ")};
}

// A range report: under `out`'s title, one block for each closed session that `wanted` takes;
// code 8 when it takes none.
template <typename Wanted>
std::optional<QStringList> rangeReport(const EklzArchive& a, QStringList out, bool full,
                                       Wanted wanted, int* code) {
    bool any = false;
    for (const EklzSession& s : a.sessions) {
        if (!s.closed || !wanted(s))
            continue;
        any = true;
        out << QStringLiteral("СМЕНА %1 %2").arg(s.number).arg(stampText(s.closedAt));
        if (full)
            totalsLines(out, s.totals);
        else
            out << QStringLiteral("ПРОДАЖИ %1").arg(money(s.totals[0]));
    }
    if (!any) {
        *code = 8;
        return std::nullopt;
    }
    return out;
}
} // namespace

std::optional<QStringList> EklzArchive::controlTape(int number, int* code) const {
    const EklzSession* s = session(number);
    if (!s) {
        *code = 8;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ %1").arg(number);
    for (const EklzDocument& d : s->documents) {
        out << d.tapeLines;
        out << QStringLiteral("КПК %1 %2").arg(kpkText(d.kpk), stampText(d.stamp));
        out << QStringLiteral("ИТОГ %1").arg(money(d.total));
    }
    if (s->closed)
        out << QStringLiteral("ЗАКРЫТИЕ СМЕНЫ %1").arg(stampText(s->closedAt));
    return out;
}

std::optional<QStringList> EklzArchive::documentReport(uint32_t kpk, int* code) const {
    const EklzDocument* d = document(kpk);
    if (!d) {
        *code = 8;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("ДОКУМЕНТ КПК %1").arg(kpkText(kpk)) << stampText(d->stamp);
    out << d->tapeLines << QStringLiteral("ИТОГ %1").arg(money(d->total));
    return out;
}

std::optional<QStringList> EklzArchive::sessionRangeReport(int first, int last, bool full,
                                                           int* code) const {
    if (first > last) {
        *code = 1;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("%1 ОТЧЕТ ПО СМЕНАМ %2-%3")
               .arg(full ? QStringLiteral("ПОЛНЫЙ") : QStringLiteral("КРАТКИЙ"))
               .arg(first)
               .arg(last);
    return rangeReport(
        *this, out, full,
        [&](const EklzSession& s) { return s.number >= first && s.number <= last; }, code);
}

std::optional<QStringList> EklzArchive::dateRangeReport(const EklzStamp& from, const EklzStamp& to,
                                                        bool full, int* code) const {
    QStringList out = head(*this);
    out << QStringLiteral("%1 ОТЧЕТ ПО ДАТАМ")
               .arg(full ? QStringLiteral("ПОЛНЫЙ") : QStringLiteral("КРАТКИЙ"));
    return rangeReport(
        *this, out, full,
        [&](const EklzSession& s) {
            return !(dateKey(s.closedAt) < dateKey(from) || dateKey(to) < dateKey(s.closedAt));
        },
        code);
}

std::optional<QStringList> EklzArchive::sessionTotals(int number, int* code) const {
    const EklzSession* s = session(number);
    if (!s || !s->closed) {
        *code = 8;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("ИТОГИ СМЕНЫ %1").arg(number) << stampText(s->closedAt);
    totalsLines(out, s->totals);
    return out;
}

std::optional<QStringList> EklzArchive::activationTotals(int* code) const {
    if (!activated) {
        *code = 2;
        return std::nullopt;
    }
    std::array<int64_t, 4> sum{};
    for (const EklzSession& s : sessions) {
        if (s.closed) {
            for (int t = 0; t < 4; ++t)
                sum[t] += s.totals[t];
        }
    }
    QStringList out = head(*this);
    out << QStringLiteral("ИТОГИ АКТИВИЗАЦИИ")
        << QStringLiteral("ЭКЛЗ %1").arg(number, 10, 10, QLatin1Char('0'))
        << QStringLiteral("АКТИВИЗАЦИЯ %1").arg(stampText(activatedAt))
        << QStringLiteral("СМЕН %1").arg(closedSessions());
    totalsLines(out, sum);
    return out;
}

// ---- scenarios ----

EklzArchive EklzScenario::fresh(int kind) {
    EklzArchive a;
    a.kind = kind;
    if (kind == 2)
        a.version = QStringLiteral("EKLZ v 11_04_05");
    a.archiveOpen = false;
    return a;
}

EklzArchive EklzScenario::activated(int kind, int closed, int docs, int lines, bool open) {
    EklzArchive a = fresh(kind);
    a.activate({7, 3, 1, 9, 5});
    int day = 2;
    auto addDocs = [&](int count, int hour) {
        for (int d = 0; d < count; ++d) {
            QStringList text;
            for (int l = 0; l < lines; ++l)
                text << QStringLiteral("ТОВАР %1 ОТДЕЛ %2  %3")
                            .arg(a.kpkCounter + 1)
                            .arg(l + 1)
                            .arg(money(100 * (l + 1)));
            const int type = d % 3 == 2 ? 2 : 0;
            a.addDocument(type, 100 * lines * (lines + 1) / 2, text,
                          {7, 3, day, hour, (5 * d) % 60});
        }
    };
    for (int s = 0; s < closed; ++s, ++day) {
        a.openSession();
        addDocs(docs, 10);
        a.closeSession({7, 3, day, 21, 30});
    }
    if (open) {
        a.openSession();
        addDocs(1, 11);
    }
    return a;
}

EklzArchive EklzScenario::faulty(Damage damage, int kind) {
    EklzArchive a = activated(kind);
    EklzDamage& d = a.damage;
    switch (damage) {
    case Damage::ZeroPageMark:
        d.zeroPageMark = 5;
        break;
    case Damage::FlagF:
        d.flagsCleared = FlagBitF;
        break;
    case Damage::ArchiveClosed:
        a.archiveOpen = false;
        break;
    case Damage::DeviceError:
        a.deviceError = true;
        break;
    case Damage::DocStamp:
        d.docStamp = std::array<uint8_t, 5>{0x07, 0x03, 0x32, 0x11, 0x00};
        break;
    case Damage::WorkStamp:
        d.workStamp = std::array<uint8_t, 5>{0x07, 0x13, 0x05, 11, 0};
        break;
    case Damage::RecoveryStamp:
        d.recoveryStamp = std::array<uint8_t, 5>{0x07, 0x03, 0x1A, 11, 0};
        break;
    case Damage::KpkMismatch:
        d.kpkCounterDelta = 1;
        break;
    case Damage::NumberMismatch:
        d.numberOf39 = a.number + 1;
        break;
    case Damage::IndexTooMany:
        d.indexRecordsDelta = 2;
        break;
    case Damage::IndexTooFew:
        d.indexRecordsDelta = -1;
        break;
    }
    return a;
}

// ---- state file ----

namespace {

QJsonArray stampJson(const EklzStamp& s) {
    return {s.year, s.month, s.day, s.hour, s.minute};
}
EklzStamp stampFrom(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(1), a.at(2).toInt(1), a.at(3).toInt(), a.at(4).toInt()};
}
template <size_t N> QJsonArray bytesJson(const std::array<uint8_t, N>& b) {
    QJsonArray a;
    for (uint8_t x : b)
        a.append(x);
    return a;
}
std::optional<std::array<uint8_t, 5>> rawFrom(const QJsonValue& v) {
    if (!v.isArray())
        return std::nullopt;
    std::array<uint8_t, 5> r{};
    for (int i = 0; i < 5; ++i)
        r[static_cast<size_t>(i)] = static_cast<uint8_t>(v.toArray().at(i).toInt());
    return r;
}

} // namespace

bool EklzArchive::save(const QString& path, QString* error) const {
    QJsonObject o;
    o["kind"] = kind;
    o["version"] = version;
    o["accepts2B"] = accepts2B;
    o["supportsClearFlag"] = supportsClearFlag;
    o["number"] = static_cast<qint64>(number);
    o["registerType"] = registerType;
    o["activated"] = activated;
    o["activatedAt"] = stampJson(activatedAt);
    o["firstSession"] = firstSession;
    o["archiveOpen"] = archiveOpen;
    o["sessionOpen"] = sessionOpen;
    o["documentOpen"] = documentOpen;
    o["documentType"] = documentType;
    o["deviceError"] = deviceError;
    o["nearFull"] = nearFull;
    o["kpkCounter"] = static_cast<qint64>(kpkCounter);
    QJsonArray ss;
    for (const EklzSession& s : sessions) {
        QJsonObject so;
        so["number"] = s.number;
        so["closed"] = s.closed;
        so["closedAt"] = stampJson(s.closedAt);
        so["closePage"] = s.closePage;
        QJsonArray tot;
        for (int64_t t : s.totals)
            tot.append(static_cast<qint64>(t));
        so["totals"] = tot;
        QJsonArray docs;
        for (const EklzDocument& d : s.documents) {
            QJsonObject dob;
            dob["kpk"] = static_cast<qint64>(d.kpk);
            dob["type"] = d.type;
            dob["total"] = static_cast<qint64>(d.total);
            dob["stamp"] = stampJson(d.stamp);
            dob["page"] = d.page;
            dob["lines"] = QJsonArray::fromStringList(d.tapeLines);
            docs.append(dob);
        }
        so["documents"] = docs;
        ss.append(so);
    }
    o["sessions"] = ss;
    QJsonObject tests;
    for (auto [k, v] : selfTestCodes)
        tests[QString::number(k)] = v;
    o["selfTestCodes"] = tests;
    QJsonObject dm;
    if (damage.zeroPageMark)
        dm["zeroPageMark"] = *damage.zeroPageMark;
    dm["flagsSet"] = damage.flagsSet;
    dm["flagsCleared"] = damage.flagsCleared;
    if (damage.docStamp)
        dm["docStamp"] = bytesJson(*damage.docStamp);
    if (damage.workStamp)
        dm["workStamp"] = bytesJson(*damage.workStamp);
    if (damage.recoveryStamp)
        dm["recoveryStamp"] = bytesJson(*damage.recoveryStamp);
    dm["kpkCounterDelta"] = damage.kpkCounterDelta;
    if (damage.numberOf39)
        dm["numberOf39"] = static_cast<qint64>(*damage.numberOf39);
    dm["indexRecordsDelta"] = damage.indexRecordsDelta;
    o["damage"] = dm;

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson()) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

std::optional<EklzArchive> EklzArchive::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    EklzArchive a;
    a.kind = o["kind"].toInt(1) == 2 ? 2 : 1;
    a.version = o["version"].toString(a.version);
    a.accepts2B = o["accepts2B"].toBool();
    a.supportsClearFlag = o["supportsClearFlag"].toBool(true);
    a.number = static_cast<uint32_t>(o["number"].toInteger(a.number));
    a.registerType = o["registerType"].toString(a.registerType);
    a.activated = o["activated"].toBool();
    a.activatedAt = stampFrom(o["activatedAt"]);
    a.firstSession = static_cast<uint16_t>(o["firstSession"].toInt(1));
    a.archiveOpen = o["archiveOpen"].toBool();
    a.sessionOpen = o["sessionOpen"].toBool();
    a.documentOpen = o["documentOpen"].toBool();
    a.documentType = o["documentType"].toInt() & 3;
    a.deviceError = o["deviceError"].toBool();
    a.nearFull = o["nearFull"].toBool();
    a.kpkCounter = static_cast<uint32_t>(o["kpkCounter"].toInteger());
    for (const QJsonValue& sv : o["sessions"].toArray()) {
        const QJsonObject so = sv.toObject();
        EklzSession s;
        s.number = static_cast<uint16_t>(so["number"].toInt());
        s.closed = so["closed"].toBool();
        s.closedAt = stampFrom(so["closedAt"]);
        s.closePage = so["closePage"].toInt();
        const QJsonArray tot = so["totals"].toArray();
        for (int t = 0; t < 4; ++t)
            s.totals[static_cast<size_t>(t)] = tot.at(t).toInteger();
        for (const QJsonValue& dv : so["documents"].toArray()) {
            const QJsonObject dob = dv.toObject();
            EklzDocument d;
            d.kpk = static_cast<uint32_t>(dob["kpk"].toInteger());
            d.type = dob["type"].toInt() & 3;
            d.total = dob["total"].toInteger();
            d.stamp = stampFrom(dob["stamp"]);
            d.page = dob["page"].toInt();
            for (const QJsonValue& l : dob["lines"].toArray())
                d.tapeLines << l.toString();
            s.documents.push_back(d);
        }
        a.sessions.push_back(s);
    }
    const QJsonObject tests = o["selfTestCodes"].toObject();
    for (auto it = tests.begin(); it != tests.end(); ++it)
        a.selfTestCodes[it.key().toInt()] = it.value().toInt();
    const QJsonObject dm = o["damage"].toObject();
    if (dm.contains("zeroPageMark"))
        a.damage.zeroPageMark = static_cast<uint8_t>(dm["zeroPageMark"].toInt());
    a.damage.flagsSet = static_cast<uint8_t>(dm["flagsSet"].toInt());
    a.damage.flagsCleared = static_cast<uint8_t>(dm["flagsCleared"].toInt());
    a.damage.docStamp = rawFrom(dm["docStamp"]);
    a.damage.workStamp = rawFrom(dm["workStamp"]);
    a.damage.recoveryStamp = rawFrom(dm["recoveryStamp"]);
    a.damage.kpkCounterDelta = dm["kpkCounterDelta"].toInt();
    if (dm.contains("numberOf39"))
        a.damage.numberOf39 = static_cast<uint32_t>(dm["numberOf39"].toInteger());
    a.damage.indexRecordsDelta = dm["indexRecordsDelta"].toInt();
    return a;
}

} // namespace kkm::sim
