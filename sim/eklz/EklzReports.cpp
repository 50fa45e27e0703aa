// The report texts of an archive, as the EKLZ streams them line by line.
#include "EklzArchive.h"

#include <tuple>

namespace kkm::sim {

// Kopecks as roubles with two decimals: 12345 gives "123.45", and 7 gives "0.07".
QString moneyText(int64_t kop) {
    return QStringLiteral("%1.%2").arg(kop / 100).arg(kop % 100, 2, 10, QLatin1Char('0'));
}

namespace {

// Each field is zero-padded to two digits, in the order day.month.year hour:minute.
QString stampText(const EklzStamp& s) {
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(s.day, 2, 10, QLatin1Char('0'))
        .arg(s.month, 2, 10, QLatin1Char('0'))
        .arg(s.year, 2, 10, QLatin1Char('0'))
        .arg(s.hour, 2, 10, QLatin1Char('0'))
        .arg(s.minute, 2, 10, QLatin1Char('0'));
}

// Eight digits with leading zeros, so KPK 42 prints as 00000042.
QString kpkText(uint32_t kpk) {
    return QStringLiteral("%1").arg(kpk, 8, 10, QLatin1Char('0'));
}

const char* const kTotalNames[4] = {"ПРОДАЖИ", "ПОКУПКИ", "ВОЗВРАТЫ ПРОДАЖ", "ВОЗВРАТЫ ПОКУПОК"};

// One line per total, in kTotalNames order. The negative field width left-aligns the name in 18
// columns so the amounts line up.
void totalsLines(QStringList& out, const std::array<int64_t, 4>& totals) {
    for (int t = 0; t < 4; ++t)
        out << QStringLiteral("%1 %2")
                   .arg(QString::fromUtf8(kTotalNames[t]), -18)
                   .arg(moneyText(totals[t]));
}

// Comparing by this key ignores the time, so a date range takes whole days.
auto dateKey(const EklzStamp& s) {
    return std::make_tuple(s.year, s.month, s.day);
}

QStringList head(const EklzArchive& a) {
    return {QStringLiteral("  ") + a.registerType + QStringLiteral("  ")};
}

// A range report: under `out`'s title, one block for each closed session that `wanted` takes;
// code 8 when it takes none.
template <typename Wanted>
std::optional<QStringList> rangeReport(const EklzArchive& a, QStringList out, bool full,
                                       Wanted wanted, int* code) {
    bool any = false;
    // Open sessions are never listed, whatever `wanted` says. Each listed session is headed by its
    // number and closing stamp.
    for (const EklzSession& s : a.sessions) {
        if (!s.closed || !wanted(s))
            continue;
        any = true;
        out << QStringLiteral("СМЕНА %1 %2").arg(s.number).arg(stampText(s.closedAt));
        // A full report gives all four totals; a short one gives only sales (totals[0]).
        if (full)
            totalsLines(out, s.totals);
        else
            out << QStringLiteral("ПРОДАЖИ %1").arg(moneyText(s.totals[0]));
    }
    // When no session was taken, the title lines built so far are dropped and the caller gets code
    // 8 instead of an empty report.
    if (!any) {
        *code = 8;
        return std::nullopt;
    }
    return out;
}
} // namespace

std::optional<QStringList> EklzArchive::controlTape(int number, int* code) const {
    // Any session, open or closed, has a tape; an unknown number gives code 8.
    const EklzSession* s = session(number);
    if (!s) {
        *code = 8;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ %1").arg(number);
    // Each document contributes its stored tape lines, then its KPK and stamp, then its total.
    for (const EklzDocument& d : s->documents) {
        out << d.tapeLines;
        out << QStringLiteral("КПК %1 %2").arg(kpkText(d.kpk), stampText(d.stamp));
        out << QStringLiteral("ИТОГ %1").arg(moneyText(d.total));
    }
    // An open session's tape stops after its last document, with no closing line.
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
    out << d->tapeLines << QStringLiteral("ИТОГ %1").arg(moneyText(d->total));
    return out;
}

std::optional<QStringList> EklzArchive::sessionRangeReport(int first, int last, bool full,
                                                           int* code) const {
    // An inverted range fails with code 1 before any session is looked at. An ordered range with
    // no closed session in it reaches rangeReport and gets code 8.
    if (first > last) {
        *code = 1;
        return std::nullopt;
    }
    QStringList out = head(*this);
    out << QStringLiteral("%1 ОТЧЕТ ПО СМЕНАМ %2-%3")
               .arg(full ? QStringLiteral("ПОЛНЫЙ") : QStringLiteral("КРАТКИЙ"))
               .arg(first)
               .arg(last);
    // Both ends are inclusive: the range 3-5 takes sessions 3, 4 and 5, each only if closed.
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
            // Inclusive at both ends by closing date alone, so a session closed at 21:30 on the
            // `to` day is still taken.
            return !(dateKey(s.closedAt) < dateKey(from) || dateKey(to) < dateKey(s.closedAt));
        },
        code);
}

std::optional<QStringList> EklzArchive::sessionTotals(int number, int* code) const {
    const EklzSession* s = session(number);
    // An open session has no final totals yet, so it gets the same code 8 as an unknown number.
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
    // A never-activated archive gets code 2 rather than the code 8 used elsewhere for nothing
    // found.
    if (!activated) {
        *code = 2;
        return std::nullopt;
    }
    std::array<int64_t, 4> sum{};
    // The sum covers closed sessions only, leaving out an open session's running totals; the count
    // line likewise uses closedSessions().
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

} // namespace kkm::sim
