// The archive in benchsim's state folder: one JSON file, saved whole or not at all.
#include "EklzArchive.h"

#include "sim/bench/StateFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

namespace kkm::sim {

namespace {

// Far more than the longest archive a bench keeps.
constexpr qsizetype kMaxFileSize = qsizetype(64) << 20;

// The five values go in the same order that stampFrom reads them back.
QJsonArray stampJson(const EklzStamp& s) {
    return {s.year, s.month, s.day, s.hour, s.minute};
}
// A missing or non-numeric entry reads as 0, except month and day, which read as 1. A value that
// is not an array therefore gives year 0, month 1, day 1 and time 00:00, not EklzStamp's defaults.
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
// An absent key is not an array, so the damage field stays unset. A shorter array fills the rest
// with 0, and values are cut to 8 bits.
std::optional<std::array<uint8_t, 5>> rawFrom(const QJsonValue& v) {
    if (!v.isArray())
        return std::nullopt;
    std::array<uint8_t, 5> r{};
    for (int i = 0; i < 5; ++i)
        r[static_cast<size_t>(i)] = static_cast<uint8_t>(v.toArray().at(i).toInt());
    return r;
}

} // namespace

// On failure the message takes whatever errno holds once writeStateFile has returned false.
bool EklzArchive::save(const QString& path, QString* error) const {
    if (writeStateFile(path, toJson()))
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Optional damage fields are written only when set, which matches the contains() and isArray()
// checks in load, so an unset field stays unset after a round trip.
QByteArray EklzArchive::toJson() const {
    QJsonObject o;
    o["kind"] = kind;
    o["version"] = version;
    o["accepts2B"] = accepts2B;
    o["supportsClearFlag"] = supportsClearFlag;
    // Written as qint64 so the full uint32_t range is kept, since a JSON number holds integers
    // exactly up to 2^53.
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
    // JSON object keys must be strings, so test codes become decimal text; load turns them back
    // with toInt().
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
    return QJsonDocument(o).toJson();
}

// If readRegularFile fails, the message is whatever it left in error. A file that does not exist
// is also an error here, so a caller wanting a fallback must check for the file first.
std::optional<EklzArchive> EklzArchive::load(const QString& path, QString* error) {
    QByteArray bytes;
    bool present = false;
    if (!readRegularFile(path, kMaxFileSize, bytes, present, error))
        return std::nullopt;
    if (!present) {
        if (error)
            *error = QStringLiteral("%1: no such file").arg(path);
        return std::nullopt;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    // Anything other than a JSON object is refused, including a valid array.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    EklzArchive a;
    // Any kind other than 2, including a missing one, becomes 1.
    a.kind = o["kind"].toInt(1) == 2 ? 2 : 1;
    a.version = o["version"].toString(a.version);
    a.accepts2B = o["accepts2B"].toBool();
    a.supportsClearFlag = o["supportsClearFlag"].toBool(true);
    a.number = static_cast<uint32_t>(o["number"].toInteger(a.number));
    a.registerType = o["registerType"].toString(a.registerType);
    a.activated = o["activated"].toBool();
    a.activatedAt = stampFrom(o["activatedAt"]);
    a.firstSession = static_cast<uint16_t>(o["firstSession"].toInt(1));
    // A missing key reads as false here, even though the member defaults to true;
    // supportsClearFlag is the one flag given a true fallback.
    a.archiveOpen = o["archiveOpen"].toBool();
    a.sessionOpen = o["sessionOpen"].toBool();
    a.documentOpen = o["documentOpen"].toBool();
    a.documentType = o["documentType"].toInt() & 3;
    a.deviceError = o["deviceError"].toBool();
    a.nearFull = o["nearFull"].toBool();
    // toInteger() is cut to 32 bits, so a value above 4294967295 wraps.
    a.kpkCounter = static_cast<uint32_t>(o["kpkCounter"].toInteger());
    for (const QJsonValue& sv : o["sessions"].toArray()) {
        const QJsonObject so = sv.toObject();
        EklzSession s;
        // A missing session number becomes 0, not the struct's 1, and missing totals read as 0.
        s.number = static_cast<uint16_t>(so["number"].toInt());
        s.closed = so["closed"].toBool();
        s.closedAt = stampFrom(so["closedAt"]);
        s.closePage = so["closePage"].toInt();
        const QJsonArray tot = so["totals"].toArray();
        for (int t = 0; t < 4; ++t)
            s.totals[static_cast<size_t>(t)] = tot.at(t).toInteger();
        // Documents are kept in file order with their stored page and KPK unchecked. Later
        // addDocument calls continue from kpkCounter, not from these values.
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
    // Read only when the key is present, so an absent mark stays nullopt; the value is cut to 8
    // bits.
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
